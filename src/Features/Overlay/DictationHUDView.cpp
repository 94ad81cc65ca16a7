#include "Features/Overlay/DictationHUDView.h"

#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/MiniHUD.h"
#include "Features/Overlay/OverlayPieces.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

DictationHUDView::DictationHUDView(AppState &state, Clock &clock, Clipboard &clipboard, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_clock(clock)
    , m_clipboard(clipboard)
    , m_style(state.hudStyle())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeContent();
}

MiniHUD *DictationHUDView::mini() const
{
    return qobject_cast<MiniHUD *>(m_content);
}

CardHUD *DictationHUDView::card() const
{
    return qobject_cast<CardHUD *>(m_content);
}

void DictationHUDView::makeContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    if (m_style == AppState::HUDStyle::card)
        m_content = new CardHUD(m_state, m_clock, m_clipboard, this);
    else
        m_content = new MiniHUD(m_state, this);
    m_content->show();
    placeContent();
    updateGeometry();
}

void DictationHUDView::refresh()
{
    const AppState::HUDStyle style = m_state.hudStyle();
    if (style != m_style) {
        m_style = style;
        makeContent();
    } else if (m_content) {
        m_content->refresh();
    }
}

void DictationHUDView::setShadowEnabled(bool enabled)
{
    if (m_shadowEnabled == enabled)
        return;
    m_shadowEnabled = enabled;
    update();
}

QSize DictationHUDView::sizeHint() const
{
    const QSize content = m_content ? m_content->fittingSize() : QSize(0, 0);
    return content + QSize(2 * margin, 2 * margin);
}

QRegion DictationHUDView::contentRegion() const
{
    if (!m_content)
        return {};
    const QPainterPath shape = m_content->backgroundShape().translated(m_content->pos());
    return QRegion(shape.toFillPolygon().toPolygon());
}

bool DictationHUDView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The content grew or shrank: it keeps its place in the margin, and whoever holds this
        // view learns the new size.
        placeContent();
        updateGeometry();
    }
    return QWidget::event(event);
}

void DictationHUDView::resizeEvent(QResizeEvent *)
{
    placeContent();
}

void DictationHUDView::placeContent()
{
    if (!m_content)
        return;
    const QSize size = m_content->fittingSize();
    m_content->setGeometry(QRect(QPoint(margin, margin), size));
    update();
}

QPixmap DictationHUDView::background() const
{
    // The shadow and the shape change only with the content's size and colour; the level bars and
    // the pulse repaint small parts many times a second, so the two are drawn once and copied.
    const QSize size = this->size();
    const QColor fill = m_content->backgroundColor();
    const QString key = u"%1x%2 %3 %4 %5 %6"_qs.arg(size.width())
                            .arg(size.height())
                            .arg(m_content->geometry().x())
                            .arg(m_content->size().width())
                            .arg(m_content->size().height())
                            .arg(fill.rgba())
        + (m_shadowEnabled ? u" shadow"_qs : QString());
    if (key == m_backgroundKey)
        return m_background;
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_shadowEnabled) {
        const QPixmap shadow = OverlayShadow::pixmap(m_content->size(), m_content->cornerRadius());
        p.drawPixmap(QPointF(m_content->pos()) + OverlayShadow::offset(), shadow);
    }
    p.fillPath(m_content->backgroundShape().translated(m_content->pos()), fill);
    p.end();
    m_backgroundKey = key;
    m_background = picture;
    return picture;
}

void DictationHUDView::paintEvent(QPaintEvent *event)
{
    if (!m_content || m_content->backgroundShape().isEmpty())
        return;
    QPainter p(this);
    const QRect area = event->rect();
    p.drawPixmap(area, background(), area);
    // The recording dot's halo grows beyond the dot, under it.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const PulseDot *dot : m_content->findChildren<PulseDot *>()) {
        if (!dot->isVisible())
            continue;
        QColor halo = dot->color();
        halo.setAlphaF(float(dot->haloOpacity()));
        p.setBrush(halo);
        p.drawEllipse(dot->haloRect().translated(dot->mapTo(this, QPoint(0, 0))));
    }
}
