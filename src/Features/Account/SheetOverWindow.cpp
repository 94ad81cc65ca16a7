#include "Features/Account/SheetOverWindow.h"

#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusChain.h"
#include "Utilities/Sheet.h"
#include "Utilities/SoftShadow.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// The shadow under the card, as under the window's other sheets.
constexpr int shadowReach = 10;
constexpr qreal shadowOpacity = 0.30;
constexpr int shadowOffsetY = 10;
} // namespace

SheetOverWindow::SheetOverWindow(QDialog *sheet, QWidget *window)
    : QWidget(window)
    , m_sheet(sheet)
{
    setObjectName(u"sheetOverWindow"_qs);
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    hide();
    const bool shown = sheet->isVisible();
    // Read as what it was, a dialog named by its title, now that it has no window of its own.
    if (sheet->accessibleName().isEmpty())
        sheet->setAccessibleName(sheet->windowTitle());
    sheet->setParent(this, Qt::Widget);
    // The layer draws the card's rounded face.
    sheet->setAutoFillBackground(false);
    sheet->installEventFilter(this);
    window->installEventFilter(this);
    connect(sheet, &QObject::destroyed, this, &QObject::deleteLater);
    // What lies dimmed behind never keeps the keyboard (a screen put in the window meanwhile
    // gives its first control the keyboard).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now)
            keepKeyboard(now);
    });
    if (shown)
        sheet->show();
}

void SheetOverWindow::setReachable(QWidget *part)
{
    if (m_reachable)
        m_reachable->removeEventFilter(this);
    m_reachable = part;
    if (part)
        part->installEventFilter(this);
    if (isVisible())
        place();
}

void SheetOverWindow::place()
{
    QWidget *window = parentWidget();
    if (!window || !m_sheet)
        return;
    setGeometry(window->rect());
    const QSize card = m_sheet->size();
    const int margin = Sheet::windowMargin;
    const auto within = [](int value, int low, int high) { return std::clamp(value, low, std::max(low, high)); };
    m_sheet->move(within((width() - card.width()) / 2, margin, width() - margin - card.width()),
        within((height() - card.height()) / 2, margin, height() - margin - card.height()));
    QRegion covered(rect());
    if (m_reachable && m_reachable->isVisible() && window->isAncestorOf(m_reachable)) {
        const QRect part(m_reachable->mapTo(window, QPoint(0, 0)), m_reachable->size());
        // The card stays whole where the part would reach under it.
        covered -= QRegion(part) - QRegion(m_sheet->geometry());
    }
    if (covered != QRegion(rect()))
        setMask(covered);
    else
        clearMask();
    update();
}

void SheetOverWindow::keepKeyboard(QWidget *focused)
{
    if (!isVisible() || !m_sheet)
        return;
    if (focused && focused->window() != window())
        return;
    if (focused && (m_sheet->isAncestorOf(focused) || (m_reachable && m_reachable->isAncestorOf(focused))))
        return;
    FocusChain::focusFirst(m_sheet);
}

bool SheetOverWindow::moveFocus(bool next)
{
    if (!isVisible() || !m_sheet)
        return false;
    QList<QWidget *> stops = FocusChain::stops(m_sheet);
    if (m_reachable && m_reachable->isVisible())
        stops += FocusChain::stops(m_reachable);
    if (stops.isEmpty())
        return true;
    QWidget *from = window()->focusWidget();
    // Along the window's own order (a notice puts its buttons next after the control that has the
    // keyboard), skipping what lies dimmed behind.
    QWidget *at = from ? from : stops.constLast();
    for (QWidget *step = at;;) {
        step = next ? step->nextInFocusChain() : step->previousInFocusChain();
        if (stops.contains(step)) {
            step->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        if (step == at)
            break;
    }
    stops.constFirst()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool SheetOverWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_sheet) {
        // Shown or hidden by its presenter: the layer, hidden meanwhile, shows and hides with it.
        if (type == QEvent::ShowToParent) {
            place();
            show();
            raise();
        } else if (type == QEvent::Show) {
            // The keyboard comes to the sheet, as to a window of its own.
            keepKeyboard(window()->focusWidget());
        } else if (type == QEvent::HideToParent) {
            hide();
        } else if (type == QEvent::Resize && isVisible()) {
            place();
        }
    } else if (isVisible()
        && (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide
            || type == QEvent::LayoutRequest)) {
        // The window, or the reachable part as its notices come and go.
        place();
    }
    return QWidget::eventFilter(watched, event);
}

bool SheetOverWindow::event(QEvent *event)
{
    // The window's shortcuts wait while the sheet shows; the application's own commands go on.
    if (event->type() == QEvent::ShortcutOverride
        && !FocusChain::isApplicationCommand(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SheetOverWindow::paintEvent(QPaintEvent *)
{
    if (!m_sheet)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Brand::withOpacity(Qt::black, Sheet::dimOpacity));
    const QRect card = m_sheet->geometry();
    if (m_shadowSize != card.size()) {
        m_shadow = SoftShadow::image(card.size(), Sheet::sheetRadius, shadowReach, shadowOpacity);
        m_shadowSize = card.size();
    }
    const int margin = SoftShadow::margin(shadowReach);
    painter.drawImage(card.topLeft() + QPoint(-margin, -margin + shadowOffsetY), m_shadow);
    painter.fillPath(ContinuousCorners::roundedRect(QRectF(card), Sheet::sheetRadius), Brand::paper);
}

bool SheetOverWindow::focusNextPrevChild(bool next)
{
    return moveFocus(next);
}

void SheetOverWindow::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void SheetOverWindow::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void SheetOverWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void SheetOverWindow::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void SheetOverWindow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}
