#include "Features/Overlay/DictationHUDView.h"

#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/MiniHUD.h"
#include "Features/Overlay/OverlayPieces.h"

#include <QEvent>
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

void DictationHUDView::paintEvent(QPaintEvent *)
{
    if (!m_content)
        return;
    const QPainterPath shape = m_content->backgroundShape().translated(m_content->pos());
    if (shape.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_shadowEnabled) {
        const QPixmap shadow = OverlayShadow::pixmap(m_content->size(), m_content->cornerRadius());
        p.drawPixmap(QPointF(m_content->pos()) + OverlayShadow::offset(), shadow);
    }
    p.fillPath(shape, m_content->backgroundColor());
    // The recording dot's halo grows beyond the dot, under it.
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
