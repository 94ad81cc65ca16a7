#include "Features/Overlay/DictationHUDView.h"

#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/MiniHUD.h"
#include "Features/Overlay/OverlayPieces.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// What the overlay tells of a failure (what went wrong, or why the words went out untranslated),
// read as a notification named by its text: it comes on the screen with each new one, which a
// screen reader says as it does. It draws nothing; the overlay draws the text.
class OverlayNotice final : public QWidget
{
public:
    explicit OverlayNotice(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        hide();
    }
    void tell(const QString &text)
    {
        if (text == accessibleName() && isVisibleTo(parentWidget()) == !text.isEmpty())
            return;
        hide();
        setAccessibleName(text);
        if (!text.isEmpty())
            show();
    }
};

// The overlay as assistive technology reads it: one status element named "Dictation" whose
// description is what the overlay says now, holding only the buttons shown (the level bars, dots
// and glyphs are drawing, and the texts are all in the description).
class OverlayStatusAccessible final : public QAccessibleWidget
{
public:
    explicit OverlayStatusAccessible(DictationHUDView *view)
        : QAccessibleWidget(view, QAccessible::StatusBar)
    { }
    DictationHUDView *view() const { return static_cast<DictationHUDView *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return DictationHUDView::tr("Dictation");
        if (t == QAccessible::Description)
            return view()->statusText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    // The buttons shown, and the notice while it tells one.
    QList<QWidget *> children() const
    {
        QList<QWidget *> shown = view()->shownButtons();
        if (QWidget *notice = view()->noticeWidget(); notice && notice->isVisibleTo(view()))
            shown.prepend(notice);
        return shown;
    }
};

QAccessibleInterface *overlayFactory(const QString &className, QObject *object)
{
    // It has no meta-object of its own: it is asked for as a plain widget.
    if (auto *notice = dynamic_cast<OverlayNotice *>(object))
        return new QAccessibleWidget(notice, QAccessible::Notification);
    if (className == QLatin1StringView(DictationHUDView::staticMetaObject.className()) && object->isWidgetType())
        return new OverlayStatusAccessible(static_cast<DictationHUDView *>(object));
    return nullptr;
}

} // namespace

DictationHUDView::DictationHUDView(AppState &state, Clock &clock, Clipboard &clipboard, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_clock(clock)
    , m_clipboard(clipboard)
    , m_style(state.hudStyle())
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(overlayFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeContent();
    // A screen reader hears the new state as it comes, and what went wrong as a notification.
    auto *notice = new OverlayNotice(this);
    m_notice = notice;
    const auto announce = [this, notice] {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
        notice->tell(noticeText());
    };
    connect(&state, &AppState::dictationStateChanged, this, announce);
    connect(&state, &AppState::lastInsertionChanged, this, announce);
}

QString DictationHUDView::statusText() const
{
    const DictationState dictation = m_state.dictationState();
    const TranslationTarget target = m_state.translationTarget();
    switch (dictation.kind()) {
    case DictationState::Kind::idle:
        return {};
    case DictationState::Kind::listening:
        return target == TranslationTarget::off ? tr("Listening")
                                                : tr("Listening, translating into %1").arg(displayName(target));
    case DictationState::Kind::processing:
        return MiniHUD::writingText(m_state);
    case DictationState::Kind::inserted: {
        const QString result = CardHUD::resultLine(m_state);
        const auto summary = m_state.lastInsertion();
        return summary && summary->untranslated ? result + u". "_qs + *summary->untranslated : result;
    }
    case DictationState::Kind::error:
        return dictation.message();
    }
    return {};
}

QString DictationHUDView::noticeText() const
{
    const DictationState dictation = m_state.dictationState();
    if (dictation.is(DictationState::Kind::error))
        return dictation.message();
    const auto summary = m_state.lastInsertion();
    if (dictation.is(DictationState::Kind::inserted) && summary && summary->untranslated)
        return *summary->untranslated;
    return {};
}

QList<QWidget *> DictationHUDView::shownButtons() const
{
    QList<QWidget *> buttons;
    if (!m_content)
        return buttons;
    for (QAbstractButton *button : m_content->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(m_content))
            buttons.append(button);
    }
    return buttons;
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
