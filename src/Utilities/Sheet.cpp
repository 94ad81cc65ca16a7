#include "Utilities/Sheet.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusChain.h"
#include "Utilities/SoftShadow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

struct ShadowLook
{
    int reach;
    qreal opacity;
    int offsetY;
};

ShadowLook shadowLook(Sheet::Presentation presentation)
{
    return presentation == Sheet::Presentation::sheet ? ShadowLook { 10, 0.30, 10 } : ShadowLook { 6, 0.22, 6 };
}

// Moves what is kept above the sheets onto the topmost sheet over `window`, or back into its
// place when none shows there.
void liftKeptWidgets(QWidget *window);

} // namespace

// The layer that covers the sheet's window while the sheet shows: it dims the window (for a
// sheet), draws the card's shadow and rounded face, and takes every click, wheel turn and key
// that the card leaves, so nothing behind it is reached, by assistive technology neither.
class SheetLayer final : public QWidget
{
public:
    SheetLayer(Sheet *sheet, QWidget *window)
        : QWidget(window)
        , m_sheet(sheet)
    {
        setObjectName(u"sheetLayer"_qs);
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::NoFocus);
        // Nothing under the layer is read as on the screen while it shows.
        Accessibility::coverWhileShown(this);
        hide();
        window->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, &SheetLayer::keepKeyboard);
    }
    ~SheetLayer() override { m_dying = true; }

    bool isDying() const { return m_dying; }

    void setVisible(bool visible) override
    {
        QWidget::setVisible(visible);
        if (parentWidget())
            liftKeptWidgets(parentWidget());
    }

    void attach(QWidget *window)
    {
        if (parentWidget() == window)
            return;
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(window);
        window->installEventFilter(this);
    }

    // Covers the window and puts the card where it belongs.
    void place()
    {
        if (!parentWidget())
            return;
        setGeometry(parentWidget()->rect());
        const QSize card = m_sheet->size();
        const int margin = Sheet::windowMargin;
        const auto within = [](int value, int low, int high) { return std::clamp(value, low, std::max(low, high)); };
        QPoint at(within((width() - card.width()) / 2, margin, width() - margin - card.width()),
            within((height() - card.height()) / 2, margin, height() - margin - card.height()));
        m_arrow.reset();
        QWidget *anchor = m_sheet->m_anchor;
        if (m_sheet->presentation() == Sheet::Presentation::popover && anchor && inSameWindow(anchor)) {
            const QRect control(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size());
            at.setX(within(control.center().x() + 1 - card.width() / 2, margin, width() - margin - card.width()));
            at.setY(control.bottom() + 1 + Sheet::anchorGap);
            bool below = true;
            if (at.y() + card.height() > height() - margin
                && control.top() - Sheet::anchorGap - card.height() >= margin) {
                at.setY(control.top() - Sheet::anchorGap - card.height());
                below = false;
            }
            // The arrow points at the control's middle, kept clear of the card's rounded corners.
            const qreal inset = m_sheet->cornerRadius() + Sheet::arrowWidth / 2.0;
            const qreal x = std::clamp(qreal(control.center().x() + 1 - at.x()), inset, card.width() - inset);
            m_arrow = Arrow { x, below };
        }
        m_sheet->move(at);
        arrangeKept();
        update();
    }

    // Puts what is kept above the sheets, lifted onto this layer, over the places it left; where
    // they would cover the card, moved clear of it in their order, above it as far as there is
    // room and the others below it.
    void arrangeKept();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            place();
        // The window's close (its close button, Alt+F4) is the sheet's while it shows: a sheet
        // that cannot be dismissed keeps them both, as it would as a window of its own. The
        // application's own closing of the window (a quit) goes on.
        if (watched == parentWidget() && event->type() == QEvent::Close && event->spontaneous() && isTopmost()
            && m_sheet->presentation() == Sheet::Presentation::sheet) {
            m_sheet->close();
            event->ignore();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    bool event(QEvent *event) override
    {
        // Every key belongs to the card while it shows: the window's shortcuts wait. The
        // application's own commands (Quit) do not belong to the window, and go on.
        if (event->type() == QEvent::ShortcutOverride
            && !FocusChain::isApplicationCommand(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Sheet::Presentation presentation = m_sheet->presentation();
        if (presentation == Sheet::Presentation::sheet)
            painter.fillRect(rect(), Brand::withOpacity(Qt::black, Sheet::dimOpacity));
        const QRect card = m_sheet->geometry();
        const qreal radius = m_sheet->cornerRadius();
        const ShadowLook look = shadowLook(presentation);
        if (m_shadowSize != card.size()) {
            m_shadow = SoftShadow::image(card.size(), radius, look.reach, look.opacity);
            m_shadowSize = card.size();
        }
        const int margin = SoftShadow::margin(look.reach);
        painter.drawImage(card.topLeft() + QPoint(-margin, -margin + look.offsetY), m_shadow);
        QPainterPath face = ContinuousCorners::roundedRect(QRectF(card), radius);
        if (m_arrow) {
            const qreal x = card.left() + m_arrow->x;
            const qreal base = m_arrow->below ? card.top() + 1 : card.top() + card.height() - 1;
            const qreal tip
                = m_arrow->below ? card.top() - Sheet::arrowHeight : card.top() + card.height() + Sheet::arrowHeight;
            QPainterPath arrow;
            arrow.moveTo(x - Sheet::arrowWidth / 2.0, base);
            arrow.lineTo(x, tip);
            arrow.lineTo(x + Sheet::arrowWidth / 2.0, base);
            arrow.closeSubpath();
            face = face.united(arrow);
        }
        painter.fillPath(face, m_sheet->cardColor());
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // A popover closes at a click outside it, and the click goes no further.
        if (m_sheet->presentation() == Sheet::Presentation::popover
            && !m_sheet->geometry().contains(event->position().toPoint()))
            m_sheet->reject();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }

    // Tab and Shift+Tab go round the card's own controls and what is kept above it.
    bool focusNextPrevChild(bool next) override
    {
        FocusChain::cycle(this, next);
        return true;
    }

private:
    bool inSameWindow(QWidget *widget) const { return widget->window() == parentWidget()->window(); }

    // Whether it shows, over every other sheet of its window.
    bool isTopmost() const
    {
        if (!isVisible() || m_dying)
            return false;
        const QObjectList &siblings = parentWidget()->children();
        for (qsizetype i = siblings.size() - 1; i >= 0; --i) {
            auto *layer = dynamic_cast<SheetLayer *>(siblings.at(i));
            if (layer && layer->isVisible() && !layer->isDying())
                return layer == this;
        }
        return false;
    }

    // The keyboard stays in the topmost sheet: a control behind it that takes the keyboard (a
    // screen focusing its first control as it shows, the window's activation) gives it back to
    // where it was in the sheet, and has it again once the sheet goes.
    void keepKeyboard(QWidget *old, QWidget *now)
    {
        if (!now || now->window() != window() || isAncestorOf(now) || !isTopmost())
            return;
        for (const QObject *sibling : parentWidget()->children()) {
            if (auto *layer = dynamic_cast<const SheetLayer *>(sibling); layer && layer->isAncestorOf(now))
                return; // a sheet under this one, which keeps its own keyboard
        }
        m_sheet->m_returnFocus = now;
        if (old && isAncestorOf(old) && old->isVisible() && old->isEnabled())
            old->setFocus(Qt::OtherFocusReason);
        else
            m_sheet->focusFirst();
    }

    struct Arrow
    {
        qreal x; // from the card's left edge
        bool below; // the card hangs below its control, the arrow on its top edge
    };

    Sheet *m_sheet;
    std::optional<Arrow> m_arrow;
    QImage m_shadow;
    QSize m_shadowSize;
    bool m_dying = false;
};

namespace {

// Stands in its layout for a widget kept above the sheets while one shows: as large as the
// widget asks to be, so that nothing behind moves, with the widget lying over it on the layer and
// shown while it is.
class LiftedPlace final : public QWidget
{
public:
    LiftedPlace(QWidget *widget, QWidget *home)
        : QWidget(home)
        , m_widget(widget)
    {
        setSizePolicy(widget->sizePolicy());
        setMinimumSize(widget->minimumSize());
        setMaximumSize(widget->maximumSize());
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Where the widget was among its siblings, under a sheet's layer that shares its parent.
        stackUnder(widget);
        setGeometry(widget->geometry());
        widget->installEventFilter(this);
        // The place moves with whatever holds it, up to the window.
        for (QWidget *holder = home; holder && !holder->isWindow(); holder = holder->parentWidget())
            holder->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, &QObject::deleteLater);
    }
    ~LiftedPlace() override
    {
        // What held the place goes: the widget it stood for goes with it.
        if (m_widget) {
            m_widget->removeEventFilter(this);
            m_widget->hide();
            m_widget->deleteLater();
        }
    }

    QSize sizeHint() const override { return m_widget ? m_widget->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return m_widget ? m_widget->minimumSizeHint() : QSize(); }
    bool hasHeightForWidth() const override { return m_widget && m_widget->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return m_widget ? m_widget->heightForWidth(width) : -1; }

    // Puts the widget, once on a layer, over this place.
    QWidget *widget() const { return m_widget; }

    // The widget, once lifted, follows this place.
    void follow()
    {
        if (auto *layer = m_widget ? dynamic_cast<SheetLayer *>(m_widget->parentWidget()) : nullptr)
            layer->arrangeKept();
    }

    // Puts the widget back into its layout in this place, which goes.
    void restore()
    {
        QWidget *widget = m_widget;
        m_widget = nullptr;
        if (!widget)
            return;
        widget->removeEventFilter(this);
        const QRect at = geometry();
        QLayout *layout = parentWidget()->layout();
        if (QLayoutItem *item = layout ? layout->replaceWidget(this, widget) : nullptr)
            delete item;
        else
            widget->setParent(parentWidget());
        widget->setGeometry(at);
        widget->show();
        hide();
        deleteLater();
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget) {
            // Its content changed: the place takes its new size.
            if (event->type() == QEvent::LayoutRequest)
                updateGeometry();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            follow();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

// Marks a widget kept above the sheets, and lifts it when it shows while a sheet does.
class KeptAbove final : public QObject
{
public:
    static inline const QString name = u"keptAboveSheets"_qs;

    explicit KeptAbove(QWidget *widget)
        : QObject(widget)
    {
        setObjectName(name);
        widget->installEventFilter(this);
    }

    // Those inside `object`. A window being destroyed (a sheet's presenter going with it) holds
    // the children it has deleted so far as null.
    static QList<KeptAbove *> in(const QObject *object, bool recursively)
    {
        QList<KeptAbove *> found;
        for (QObject *child : object->children()) {
            if (!child)
                continue;
            if (child->objectName() == name)
                found.append(static_cast<KeptAbove *>(child));
            else if (recursively)
                found.append(in(child, true));
        }
        return found;
    }

    QWidget *widget() const { return static_cast<QWidget *>(parent()); }

    QPointer<LiftedPlace> place;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once the show under way is over.
        if (event->type() == QEvent::Show && !place)
            QMetaObject::invokeMethod(
                this, [this] { liftKeptWidgets(widget()->window()); }, Qt::QueuedConnection);
        return false;
    }
};

void liftKeptWidgets(QWidget *window)
{
    // The window's children from the bottom up: the last sheet's layer showing is the topmost.
    SheetLayer *top = nullptr;
    for (QObject *child : window->children()) {
        auto *layer = dynamic_cast<SheetLayer *>(child);
        if (layer && !layer->isHidden() && !layer->isDying())
            top = layer;
    }
    for (KeptAbove *kept : KeptAbove::in(window, true)) {
        QWidget *widget = kept->widget();
        QWidget *home = kept->place ? kept->place->parentWidget() : widget->parentWidget();
        // Inside that sheet it is above the dimming already; hidden, it has nothing to show.
        const bool lifted = top && home && !top->isAncestorOf(home) && (kept->place || !widget->isHidden());
        if (!lifted) {
            // Gone at once: a sheet that comes before the place is deleted lifts the widget anew.
            if (LiftedPlace *place = std::exchange(kept->place, nullptr))
                place->restore();
            continue;
        }
        if (!kept->place) {
            auto *place = new LiftedPlace(widget, home);
            QLayoutItem *item = home->layout() ? home->layout()->replaceWidget(widget, place) : nullptr;
            if (!item) {
                delete place;
                continue;
            }
            delete item;
            kept->place = place;
            place->show();
        }
        if (widget->parentWidget() != top)
            widget->setParent(top);
        widget->raise();
        kept->place->follow();
    }
}

} // namespace

void SheetLayer::arrangeKept()
{
    struct Lifted
    {
        QWidget *widget;
        QRect at;
    };
    QList<Lifted> shown;
    for (KeptAbove *kept : KeptAbove::in(parentWidget(), true)) {
        LiftedPlace *place = kept->place;
        if (!place || kept->widget()->parentWidget() != this)
            continue;
        const QRect at(mapFrom(parentWidget(), place->mapTo(parentWidget(), QPoint(0, 0))), place->size());
        kept->widget()->setVisible(place->isVisible());
        if (place->isVisible())
            shown.append({ kept->widget(), at });
        else
            kept->widget()->setGeometry(at);
    }
    std::sort(shown.begin(), shown.end(), [](const Lifted &a, const Lifted &b) { return a.at.top() < b.at.top(); });
    // The rectangle round those from `from` up to `to`.
    const auto span = [&shown](qsizetype from, qsizetype to) {
        QRect all;
        for (qsizetype i = from; i < to; ++i)
            all |= shown.at(i).at;
        return all;
    };
    const QRect card = m_sheet->geometry();
    const int margin = Sheet::windowMargin;
    const qsizetype count = shown.size();
    qsizetype above = count;
    int up = 0;
    int down = 0;
    if (span(0, count).intersects(card)) {
        // In their order, as many as there is room for above the card, the others below it; all
        // of them below when they do not fit above together but below.
        while (above > 0 && span(0, above).height() > card.top() - 2 * margin)
            --above;
        if (above < count && card.bottom() + margin + span(0, count).height() <= height() - margin)
            above = 0;
        up = above > 0 ? std::min(0, card.top() - margin - 1 - span(0, above).bottom()) : 0;
        down = above < count ? std::max(0, card.bottom() + margin + 1 - span(above, count).top()) : 0;
    }
    for (qsizetype i = 0; i < count; ++i)
        shown.at(i).widget->setGeometry(shown.at(i).at.translated(0, i < above ? up : down));
}

void Sheet::keepAbove(QWidget *widget)
{
    if (KeptAbove::in(widget, false).isEmpty())
        liftKeptWidgets((new KeptAbove(widget))->widget()->window());
}

Sheet::Sheet(QWidget *presenter, Presentation presentation)
    : QDialog(presenter)
    , m_presentation(presentation)
    , m_presenter(presenter)
    , m_cardColor(presentation == Presentation::sheet ? Brand::paper : Brand::white)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_cardColor);
    palette.setColor(QPalette::WindowText, Brand::ink);
    setPalette(palette);
    setAutoFillBackground(false);
}

Sheet::~Sheet()
{
    if (m_layer && !m_layer->isDying()) {
        m_layer->hide();
        m_layer->deleteLater();
    }
}

void Sheet::setCardColor(const QColor &color)
{
    m_cardColor = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    if (m_layer)
        m_layer->update();
}

qreal Sheet::cornerRadius() const
{
    return m_presentation == Presentation::sheet ? sheetRadius : popoverRadius;
}

QWidget *Sheet::backdrop() const
{
    return m_layer;
}

void Sheet::setVisible(bool visible)
{
    // Without a window on the screen to lie in (the main window closed to the tray, say), it comes
    // as a window of its own, drawn on its card's colour.
    const bool inWindow = m_presenter && (m_layer || m_presenter->window()->isVisible());
    if (visible && !inWindow)
        setAutoFillBackground(true);
    if (visible && !isVisible() && inWindow) {
        QWidget *window = m_presenter->window();
        if (!m_layer) {
            m_layer = new SheetLayer(this, window);
            // The sheet goes with the view that presented it.
            connect(m_presenter, &QObject::destroyed, m_layer, [layer = m_layer] {
                layer->hide();
                delete layer.data();
            });
        } else {
            m_layer->attach(window);
        }
        if (parentWidget() != m_layer)
            setParent(m_layer, Qt::Widget);
        m_returnFocus = window->focusWidget();
        m_layer->place();
        // Raised first: what is kept above the sheets goes onto the topmost.
        m_layer->raise();
        m_layer->show();
    }
    QDialog::setVisible(visible);
    if (!m_layer || m_layer->isDying())
        return;
    if (visible) {
        m_layer->place();
        focusFirst();
        return;
    }
    m_layer->hide();
    // The keyboard goes back where it was before the sheet came.
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
}

void Sheet::focusFirst()
{
    QWidget *target = m_initialFocus && isAncestorOf(m_initialFocus) ? m_initialFocus.data() : nullptr;
    if (!target) {
        const QList<QWidget *> stops = FocusChain::stops(this);
        target = stops.isEmpty() ? this : stops.first();
    }
    target->setFocus(Qt::OtherFocusReason);
}

void Sheet::showEvent(QShowEvent *event)
{
    // Placed by its layer, not by the dialog's own placement beside its parent.
    QWidget::showEvent(event);
}

void Sheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_layer && m_layer->isVisible())
        m_layer->place();
}
