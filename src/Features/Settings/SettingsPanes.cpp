// The seven panes of the settings view and the pieces they are made of.

#include "Features/Settings/SettingsPanes.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/About/LegalLinks.h"
#include "Features/Settings/SettingRows.h"
#include "Features/Settings/SettingsView.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Foundation/Clock.h"
#include "Foundation/PlatformTexts.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Models/OutputMode.h"
#include "Models/StoreError.h"
#include "Platform/LoginItem.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Auth/AuthClient.h"
#include "Services/TranslationService.h"
#include "Services/TranslationTarget.h"
#include "Services/Usage/UsageStore.h"
#include "Utilities/Accessibility.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/MenuStyle.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/Symbols.h"
#include "Utilities/Tile.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace std::chrono_literals;

namespace {
// A frame of at most `widest` at the leading edge of its column, which takes that whole width
// when the column has it, and less in a narrower one; what it holds fills it.
class LeadingFrame final : public QWidget
{
public:
    // The layout takes over the content as a child of this frame, so the caller need not give it a
    // parent.
    LeadingFrame(QWidget *content, int widest)
    {
        setMaximumWidth(widest);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
    // A widget placed with an alignment gets at most its size hint, so the hint is the full
    // maximum: with 420 as the widest, a 600 px column gives 420 and a 300 px column gives 300.
    // With the content's own hint the frame would stay as narrow as its content.
    QSize sizeHint() const override { return { maximumWidth(), QWidget::sizeHint().height() }; }
};

// The text is a glyph of the symbol font, which means nothing when read aloud, so the label is
// hidden from assistive technology and the words have to come from a neighbour or from the control
// it sits in.
QLabel *symbolLabel(const QString &name, qreal size, QWidget *parent = nullptr)
{
    auto *label = new QLabel(QString(Symbols::glyph(name)), parent);
    label->setFont(Symbols::font(size));
    Accessibility::hide(label);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Works on a copy of the widget's palette, so its other roles are kept. Children without a
    // colour of their own inherit the result, which is how TriggerTest colours its label by
    // colouring itself.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Gives each widget the same stretch, so they share the width. The row is made without a parent;
// the layout it is added to adopts it, as it does the widgets passed in.
QWidget *sideBySide(const QList<QWidget *> &widgets, int spacing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 1);
    return row;
}

QVBoxLayout *paneColumn(QWidget *pane)
{
    return FlushLayout::make<QVBoxLayout>(pane, 12);
}

// Fixed in both directions, so a pill keeps its natural size inside a wide card; a caller that
// wants it to fill its frame sets another policy afterwards, as the mode pill does.
SegmentedPill *pill(const QList<SegmentedPill::Option> &options, const QVariant &selection, const QString &name)
{
    auto *pill = new SegmentedPill(options, selection, false, false);
    pill->setObjectName(name);
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

// Shows `value` without the pill announcing it as the user's choice.
void showSelection(SegmentedPill *pill, const QVariant &value)
{
    // The panes write a setting when the pill reports a selection. Without the blocker, showing a
    // stored value would write it back and could start a round of change signals.
    const QSignalBlocker blocker(pill);
    pill->setSelection(value);
}

QString styleNote(OutputMode mode)
{
    // There is no default case, so a compiler that checks enum switches can point here when a mode
    // is added. The empty string after the switch answers a value outside the enum, which the cast
    // from the pill's int would let through.
    switch (mode) {
    case OutputMode::raw:
        return QStringLiteral("Exactly what you said, with no cleanup.");
    case OutputMode::clean:
        return QStringLiteral("Punctuated, tidy prose. The best default.");
    case OutputMode::structured:
        return QStringLiteral("Bullets and headings when your thoughts have structure.");
    }
    return {};
}

QString styleLabel(OutputMode mode)
{
    switch (mode) {
    case OutputMode::raw:
        return QStringLiteral("Raw");
    case OutputMode::clean:
        return QStringLiteral("Clean");
    case OutputMode::structured:
        return QStringLiteral("Structured");
    }
    return {};
}

QString translationNote(TranslationTarget target, const TranslationService *translator, bool accountService)
{
    // Off is handled first because it has no language to name. A missing translator is allowed and
    // gives an empty package name.
    if (target == TranslationTarget::off)
        return QStringLiteral("You can also switch it on the dictation card while you talk.");
    const QString package = translator ? translator->onDevicePackage(target) : QString();
    return PlatformTexts::Settings::translationNote(displayName(target), package, accountService);
}

// The choices of how long history is kept, their figures in the locale's digits like every
// other figure of the screens.
QList<std::pair<QString, qint64>> retentionOptions()
{
    // The number beside each label is the value stored for it, in days: one year is 365 and 0
    // stands for forever. The picker finds its current row by this number, so a stored value that
    // is not in the list selects no row. The fallback of 30 in SettingsFields is one of the
    // choices.
    return {
        { LocalizedNumber::plain(7) + QStringLiteral(" days"), 7 },
        { LocalizedNumber::plain(30) + QStringLiteral(" days"), 30 },
        { LocalizedNumber::plain(1) + QStringLiteral(" year"), 365 },
        { QStringLiteral("Forever"), 0 },
    };
}

// Made without a parent; the layout that receives the button gives it one.
PillButton *pillButton(
    const QString &label, const QColor &fill, const QColor &text, PillButtonStyle::Size size, const QString &name)
{
    auto *button = new PillButton(label, PillButtonStyle { fill, text, size, false }, nullptr);
    button->setObjectName(name);
    return button;
}
} // namespace

// --- TriggerTest ---

TriggerTest::TriggerTest(HotkeyManager &hotkeys, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_hotkeys(hotkeys)
    , m_clock(clock)
{
    // Refreshes on two occasions: when the manager reports a trigger, and at each timer tick,
    // because nothing signals the moment when the message has been up long enough. The dot and the
    // label must exist before the first refresh() at the end.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_dot = new RoundedBox(Brand::withOpacity(Brand::dim, 0.4), RoundedBox::capsule, 0, 0, this);
    m_dot->setFixedSize(9, 9);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_label = new BrandLabel(QString(), 12, BrandFont::semibold, 0, std::nullopt, this);
    m_label->setObjectName(QStringLiteral("triggerText"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &TriggerTest::refresh);
    connect(&hotkeys, &HotkeyManager::lastTriggerAtChanged, this, &TriggerTest::refresh);
    m_heard = true; // so that the first refresh draws the waiting face
    refresh();
}

QString TriggerTest::text() const
{
    return m_label->text();
}

void TriggerTest::refresh()
{
    // Both times come from a monotonic clock, so changing the system's date or time can't lengthen
    // or cut short the message.
    const bool heard = SettingsView::isHeard(m_hotkeys.lastTriggerMonotonic(), m_clock.monotonic());
    // Most ticks change nothing and stop here, which spares replacing the dot and setting the
    // palette each time. The test for an empty label lets the very first call through whatever the
    // flag says.
    if (heard == m_heard && !m_label->text().isEmpty())
        return;
    m_heard = heard;
    m_label->setText(
        heard ? QStringLiteral("Heard it. That shortcut works.") : QStringLiteral("Press your shortcut to test it"));
    setTextColor(this, heard ? Brand::mintSoft : Brand::dim);
    // The dot is replaced rather than recoloured. Deleting a widget also takes it out of its
    // layout, so the new one is inserted at index 0 to stand before the label again; the cast
    // holds because the constructor installed a QHBoxLayout.
    delete m_dot;
    m_dot = new RoundedBox(
        heard ? Brand::mintSoft : Brand::withOpacity(Brand::dim, 0.4), RoundedBox::capsule, 0, 0, this);
    m_dot->setFixedSize(9, 9);
    static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_dot, 0, Qt::AlignVCenter);
}

void TriggerTest::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer stands still while the widget is hidden, so an old "Heard it" could still be up.
    // Refreshing before the first tick corrects it at once.
    refresh();
    m_timer.start();
}

void TriggerTest::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No ticks are needed while nobody sees the text; showEvent() starts them again.
    m_timer.stop();
}

// Tells whether a press is recent enough to be shown as heard: from the moment itself up to, but
// not including, 2.5 seconds later. For a press at 10 s, 12.4 s gives true and 12.5 s gives false.
// A press later than `now` gives a negative span and counts as not heard, as does no press at all.
bool SettingsView::isHeard(std::optional<std::chrono::nanoseconds> press, std::chrono::nanoseconds now)
{
    if (!press)
        return false;
    const std::chrono::nanoseconds elapsed = now - *press;
    return elapsed >= 0ns && elapsed < 2500ms;
}

// --- EngineCard ---

EngineCard::EngineCard(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    Accessibility::selectedWhenChecked(this);
    setCheckable(true);
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The detail wraps, so the card's height depends on its width. Layouts ask heightForWidth()
    // when the size policy says so; without this flag a narrow card would cut its text.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_symbol = symbolLabel(symbol, 26, this);
    m_mark = symbolLabel(QStringLiteral("circle"), 22, this);
    header->addWidget(m_symbol);
    header->addStretch(1);
    header->addWidget(m_mark);
    column->addLayout(header);
    // The column's own spacing supplies 10 of the 16 px between header and title, so 6 are added.
    // The stretch after it takes the spare height and keeps title and detail at the bottom of a
    // tall card.
    column->addSpacing(16 - 10);
    column->addStretch(1);
    m_title = new BrandLabel(title, 20, BrandFont::heavy, -0.02, std::nullopt, this);
    column->addWidget(m_title);
    m_detail = BrandLabel::wrapping(QString(), 13, BrandFont::regular, 0, std::nullopt, this);
    m_detail->setObjectName(QStringLiteral("engineDetail"));
    // These roles serve as colour slots. The card's palette reaches its children, so restyle()
    // recolours the four labels by setting one palette; a label with another role would not follow
    // the selection.
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_mark->setForegroundRole(QPalette::BrightText);
    m_symbol->setForegroundRole(QPalette::HighlightedText);
    m_title->setForegroundRole(QPalette::HighlightedText);
    column->addWidget(m_detail);
    // Mouse events pass through the labels to the card, so the text and symbols are part of the
    // button and the card's own hitButton() decides.
    for (QWidget *child : { static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_mark),
             static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_detail) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Comes last because it sets the mark's text and so needs the labels to exist.
    restyle();
}

void EngineCard::setSelected(bool selected)
{
    // The check is set first, as restyle() reads it back to choose the colours and the mark. A
    // bare setChecked() would repaint the background but leave the label colours and the mark as
    // they were.
    setChecked(selected);
    restyle();
}

void EngineCard::setDetail(const QString &detail)
{
    // The text is also given as the accessible description, since the card's accessible name holds
    // the title alone. A new text may wrap into more or fewer lines, so the layout is told to
    // measure the card again.
    m_detail->setText(detail);
    setAccessibleDescription(detail);
    updateGeometry();
}

QString EngineCard::detail() const
{
    return m_detail->text();
}

void EngineCard::restyle()
{
    // The labels take their colours from roles of the card's palette, one for the symbol and the
    // title, one for the detail and one for the check mark.
    const bool selected = isChecked();
    const QColor fg = selected ? Brand::white : Brand::ink;
    QPalette palette = this->palette();
    // Setting a role without naming a group sets it for all groups, the disabled one included. The
    // calls for QPalette::Disabled must therefore stay below these three, or they would be
    // overwritten.
    palette.setColor(QPalette::HighlightedText, fg);
    palette.setColor(QPalette::PlaceholderText, selected ? Brand::dim : Brand::muted);
    palette.setColor(QPalette::BrightText, Brand::withOpacity(fg, selected ? 1.0 : 0.35));
    // A card that cannot be chosen is drawn faint, as a disabled button is; its detail, which
    // says why, stays readable.
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, Brand::withOpacity(fg, disabledOpacity));
    // The two fades multiply: the empty circle of an unselected card is at 0.35 already, and when
    // disabled it is drawn at 0.35 times disabledOpacity.
    palette.setColor(
        QPalette::Disabled, QPalette::BrightText, Brand::withOpacity(fg, (selected ? 1.0 : 0.35) * disabledOpacity));
    setPalette(palette);
    m_mark->setText(
        QString(Symbols::glyph(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))));
    update();
}

QSize EngineCard::sizeHint() const
{
    // The width comes from the larger of the two hints, and the height is then worked out for that
    // width, because the layout's own hint does not settle how the detail wraps at it.
    const QSize hint = QAbstractButton::sizeHint().expandedTo(layout()->sizeHint());
    return { hint.width(), std::max(170, heightForWidth(hint.width())) };
}

QSize EngineCard::minimumSizeHint() const
{
    // A fixed floor in place of the layout's own minimum: the card may be squeezed to 160 px, and
    // heightForWidth() then asks for the extra lines of the detail.
    return { 160, 170 };
}

int EngineCard::heightForWidth(int width) const
{
    // 170 is the least height, so a card with a short detail is as tall as the minimum size says;
    // a longer detail makes it grow.
    return std::max(170, layout()->totalHeightForWidth(width));
}

bool EngineCard::hitButton(const QPoint &pos) const
{
    // Uses the radius of the painted shape, 24, so a click in the cut-off corners does nothing.
    // Keep it equal to the one in paintEvent().
    return ContinuousCorners::roundedRect(QRectF(rect()), 24).contains(pos);
}

void EngineCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QRectF bounds = rect();
    p.fillPath(ContinuousCorners::roundedRect(bounds, 24), selected ? Brand::ink : Brand::white);
    if (selected) {
        p.setPen(QPen(Brand::orange, 2));
        p.setBrush(Qt::NoBrush);
        // A 2 px pen draws 1 px to each side of its path, so the path is moved in by 1 px to keep
        // the whole outline inside the widget. The radius shrinks with it, from 24 to 23, and the
        // curve stays parallel to the edge.
        p.drawPath(ContinuousCorners::roundedRect(bounds.adjusted(1, 1, -1, -1), 23));
    }
    if (hasFocus())
        FocusRing::paintRounded(p, bounds, 24);
}

// --- SettingsPicker ---

namespace {
// The closed picker: its choice on a white rounded box with a chevron at the end.
constexpr qreal pickerRadius = 8;
// The focus ring's clearance is part of the padding, so the text and the chevron stay clear of the
// ring when it is drawn.
constexpr int pickerPadding = FocusRing::clearance + 4;
constexpr int chevronWidth = 8;
} // namespace

SettingsPicker::SettingsPicker(QWidget *parent)
    : QComboBox(parent)
{
    // Read by its label, which each picker gives as its accessible name.
    Accessibility::install();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(kfont(13, BrandFont::semibold, 0));
    MenuStyle::apply(*this);
}

QSize SettingsPicker::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    // Measures all the items and not just the current one, so the picker keeps its width when
    // another choice is made.
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // The terms mirror the layout in paintEvent(). With a widest item of 90 px the hint is 90 plus
    // both paddings, 8 for the chevron and 8 for the gap before it; painting subtracts the same
    // amounts and leaves 90 for the label, so nothing is elided.
    return { widest + 2 * pickerPadding + chevronWidth + 8, fm.height() + 2 * 7 };
}

QSize SettingsPicker::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // Leaves 40 px for the label and the gap before the chevron, so 32 px of text; longer choices
    // are elided.
    return { 2 * pickerPadding + chevronWidth + 40, fm.height() + 2 * 7 };
}

void SettingsPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.fillPath(ContinuousCorners::roundedRect(box, pickerRadius), Brand::white);
    // The chevron's box is 8 px wide and 4 px high, centred vertically, and the label's width is
    // worked out from its left edge. It therefore has to be known before the label.
    const QRectF chevron(box.right() - pickerPadding - chevronWidth, box.center().y() - 2, chevronWidth, 4);
    const QRectF label(
        box.left() + pickerPadding, box.top(), chevron.left() - 8 - box.left() - pickerPadding, box.height());
    p.setFont(font());
    p.setPen(Brand::ink);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, label.width()));
    // An open path of three points, top left, bottom middle and top right, stroked with round ends
    // instead of filled.
    QPainterPath down;
    down.moveTo(chevron.topLeft());
    down.lineTo(chevron.center().x(), chevron.bottom());
    down.lineTo(chevron.topRight());
    p.setPen(QPen(Brand::muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(down);
    if (hasFocus())
        FocusRing::paintRounded(p, box, pickerRadius);
}

// QComboBox would step to another item on a wheel turn, so scrolling the page with the pointer
// over a picker would change a setting.
void SettingsPicker::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // the scrolling pane takes it
}

// --- Shortcuts ---

QWidget *SettingsView::shortcutsPane()
{
    // The handlers below keep references to the application state and the hotkey manager, so both
    // must outlive the pane.
    AppState &app = *m_env.appState;
    HotkeyManager &hotkeys = app.hotkeyManager();
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);

    auto *recorders = new QWidget;
    auto *recorderRow = new QHBoxLayout(recorders);
    recorderRow->setContentsMargins(0, 0, 0, 0);
    recorderRow->setSpacing(22);
    // Wraps a recorder in a column with its heading and gives both columns an equal share of the
    // row. It returns the box so that showRecording can hide one whole column, heading included.
    auto recorderColumn = [&](const QString &label, QWidget *recorder, const QString &name) {
        auto *box = new QWidget;
        box->setObjectName(name);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new BrandLabel(label, 13, BrandFont::bold, 0, Brand::dim));
        layout->addWidget(recorder);
        layout->addStretch(1);
        recorderRow->addWidget(box, 1); // top-aligned by the column's own stretch
        return box;
    };
    // The recorder gets a function to read the current shortcut and one to store a new one. It
    // reads from the hotkey manager but stores through AppState; the new value comes back through
    // the manager's change signals connected below.
    auto *mainRecorder = new ShortcutRecorderField([&hotkeys] { return hotkeys.currentCombo(); },
        [&app](const KeyCombo &combo) { app.updateHotkey(combo); }, hotkeys, *m_env.processes);
    mainRecorder->setObjectName(QStringLiteral("mainRecorder"));
    mainRecorder->setShortcutName(QStringLiteral("main shortcut"));
    // The second shortcut may be absent, so this binding works with an optional: std::nullopt can
    // be read and stored, which the main recorder's binding does not allow.
    auto *secondRecorder = new ShortcutRecorderField(
        ShortcutRecorderField::Binding { [&hotkeys] { return hotkeys.secondaryCombo(); },
            [&app](const std::optional<KeyCombo> &combo) { app.updateSecondaryHotkey(combo); } },
        hotkeys, *m_env.processes, ShortcutRecorderField::mousePresets(), QStringLiteral("None"),
        QStringLiteral("Optional, for example your mouse's middle button. It works exactly like the main shortcut."));
    secondRecorder->setObjectName(QStringLiteral("secondRecorder"));
    secondRecorder->setShortcutName(QStringLiteral("second shortcut"));
    QWidget *mainColumn = recorderColumn(QStringLiteral("Main shortcut"), mainRecorder, QStringLiteral("mainColumn"));
    QWidget *secondColumn
        = recorderColumn(QStringLiteral("Second shortcut · optional"), secondRecorder, QStringLiteral("secondColumn"));

    auto *trigger = new TriggerTest(hotkeys, *m_env.clock);
    trigger->setObjectName(QStringLiteral("triggerTest"));

    auto *warning = new RoundedBox(Brand::raised, 14, 12, 12);
    warning->setObjectName(QStringLiteral("warningRow"));
    auto *warningLayout = new QHBoxLayout;
    warning->column()->addLayout(warningLayout);
    warningLayout->setSpacing(8);
    QLabel *triangle = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 15, warning);
    setTextColor(triangle, Brand::peach);
    warningLayout->addWidget(triangle);
    auto *warningText = BrandLabel::wrapping(QString(), 12, BrandFont::semibold, 0, std::nullopt, warning);
    warningText->setObjectName(QStringLiteral("warningText"));
    warningLayout->addWidget(warningText, 1);
    PillButton *fix
        = pillButton(QStringLiteral("Fix"), Brand::orange, Brand::white, PillButtonStyle::Size::small, u"fixButton"_qs);
    warningLayout->addWidget(fix);
    // Access is asked for first and listening is started after it. This handler does not hide the
    // warning itself; showWarning does so when the manager reports that the shortcut is
    // registered.
    connect(fix, &QAbstractButton::clicked, this, [&app] {
        app.permissions().requestAndPollAccessibility();
        app.startHotkeyListening();
    });

    column->addWidget(card(Brand::ink, Brand::white, 14, { recorders, trigger, warning }));

    // The options carry a bool, false for holding and true for toggling, which is the value of
    // handsFreeMode() itself. The selection handler and showMode pass it on without translating
    // it.
    auto *modePill = pill({ { false, QStringLiteral("Hold to talk") }, { true, QStringLiteral("Press to toggle") } },
        app.handsFreeMode(), QStringLiteral("modePill"));
    // Its segments share the frame's width.
    modePill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *pillRow = new LeadingFrame(modePill, 420);
    BrandLabel *modeNote = note(QString(), Brand::body);
    modeNote->setObjectName(QStringLiteral("modeNote"));
    modeNote->setMaximumWidth(620);
    Tile *modeCard
        = card(Brand::white, Brand::ink, 12, { cardTitle(QStringLiteral("How it records")), pillRow, modeNote });
    modeCard->setObjectName(QStringLiteral("modeCard"));
    // The alignment keeps the frame at the leading edge. Without one, a layout centres a widget
    // that has reached its maximum width in a wider cell.
    static_cast<QVBoxLayout *>(modeCard->content()->layout())->setAlignment(pillRow, Qt::AlignLeading);
    column->addWidget(modeCard);
    // A choice goes to AppState, whose change signal runs showMode. That updates the note and sets
    // the pill silently, so the circle ends there, and a change made elsewhere takes the same
    // path.
    connect(modePill, &SegmentedPill::selectionChanged, this,
        [&app](const QVariant &value) { app.setHandsFreeMode(value.toBool()); });

    auto showMode = [&app, modePill, modeNote] {
        showSelection(modePill, app.handsFreeMode());
        modeNote->setText(app.handsFreeMode()
                ? QStringLiteral("Press once to start, again to stop and insert. Works the same with either shortcut.")
                : QStringLiteral("Hold while you speak, release to insert. Double-tap to lock it on hands-free, then "
                                 "press once or double-tap to finish. Works the same with either shortcut."));
    };
    // The note is the context object, so the connection ends when the note is destroyed with its
    // pane and the captured pointers are not used afterwards.
    connect(&app, &AppState::handsFreeModeChanged, modeNote, showMode);
    showMode();

    auto showWarning = [&hotkeys, warning, warningText] {
        warning->setVisible(!hotkeys.isRegistered());
        const QList<KeyCombo> inUse = hotkeys.shortcutsInUse();
        // The list is tested before first() is called, which needs an element. When both shortcuts
        // are taken, the first one is named; any other reason gets the general text.
        if (hotkeys.registrationError() == HotkeyError::shortcutInUse && !inUse.isEmpty())
            warningText->setText(PlatformTexts::Settings::shortcutInUse(inUse.first().displayString()));
        else
            warningText->setText(QStringLiteral("Shortcut isn't active yet"));
    };
    // Both signals are needed: the registration decides whether the row is visible, the error
    // decides its words, and either can change without the other.
    connect(&hotkeys, &HotkeyManager::isRegisteredChanged, warning, showWarning);
    connect(&hotkeys, &HotkeyManager::registrationErrorChanged, warning, showWarning);
    showWarning();

    // While one shortcut is being recorded, the other column, the trigger test and the mode card
    // are hidden. Recording the main one leaves just its own column in the row; with neither
    // recording, everything is shown.
    auto showRecording = [this, mainColumn, secondColumn, trigger, modeCard] {
        mainColumn->setVisible(!m_isRecordingSecondShortcut);
        secondColumn->setVisible(!m_isRecordingShortcut);
        const bool idle = !m_isRecordingShortcut && !m_isRecordingSecondShortcut;
        trigger->setVisible(idle);
        modeCard->setVisible(idle);
    };
    connect(mainRecorder, &ShortcutRecorderField::isRecordingChanged, this, [this, showRecording](bool recording) {
        // setRecording() comes first because showRecording() reads the recording flags and must
        // see the state after the change. The first argument is true for the main recorder and
        // false for the second.
        setRecording(true, recording);
        showRecording();
    });
    connect(secondRecorder, &ShortcutRecorderField::isRecordingChanged, this, [this, showRecording](bool recording) {
        setRecording(false, recording);
        showRecording();
    });
    for (ShortcutRecorderField *recorder : { mainRecorder, secondRecorder }) {
        // Both recorders listen to both shortcuts and to the registration, so a change made by the
        // other recorder or outside this pane is shown as well.
        connect(&hotkeys, &HotkeyManager::currentComboChanged, recorder, &ShortcutRecorderField::refresh);
        connect(&hotkeys, &HotkeyManager::secondaryComboChanged, recorder, &ShortcutRecorderField::refresh);
        connect(&hotkeys, &HotkeyManager::isRegisteredChanged, recorder, &ShortcutRecorderField::refresh);
    }
    // The flags belong to the view and not to the pane, so a newly built pane takes its visibility
    // from them instead of assuming that nothing is recording.
    showRecording();
    return pane;
}

// --- Accuracy ---

QWidget *SettingsView::accuracyPane()
{
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);
    // The two cards act as a pair: refresh selects exactly one of them, and a click writes the
    // setting instead of choosing a card directly.
    auto *onDevice = new EngineCard(QStringLiteral("lock.fill"), QStringLiteral("On-device"));
    onDevice->setObjectName(QStringLiteral("onDeviceCard"));
    onDevice->setDetail(PlatformTexts::Settings::onDeviceDetail.toString());
    auto *cloud = new EngineCard(QStringLiteral("cloud.fill"), QStringLiteral("Cloud (best accuracy)"));
    cloud->setObjectName(QStringLiteral("cloudCard"));
    QWidget *engines = sideBySide({ onDevice, cloud }, 12);
    static_cast<QHBoxLayout *>(engines->layout())->setAlignment(Qt::AlignTop);
    column->addWidget(engines);

    auto *banner = new RoundedBox(Brand::blush, 20, 18, 14);
    banner->setObjectName(QStringLiteral("usedUpBanner"));
    auto *bannerLayout = new QHBoxLayout;
    banner->column()->addLayout(bannerLayout);
    bannerLayout->setSpacing(12);
    QLabel *mark = symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 20, banner);
    setTextColor(mark, Brand::blushInk);
    bannerLayout->addWidget(mark);
    auto *bannerText = BrandLabel::wrapping(QString(), 13, BrandFont::regular, 0, Brand::blushInk, banner);
    bannerText->setTextFormat(Qt::RichText);
    bannerText->setText(QStringLiteral("<b>Cloud is used up for now.</b> Dictation continues on-device until your "
                                       "allowance resets."));
    // The visible text carries markup for the bold part, so the plain words are given separately
    // for assistive technology. The two wordings must be changed together.
    bannerText->setAccessibleName(
        QStringLiteral("Cloud is used up for now. Dictation continues on-device until your allowance resets."));
    bannerLayout->addWidget(bannerText, 1);
    bannerLayout->addSpacing(8);
    column->addWidget(banner);

    BrandLabel *cloudNote = note(PlatformTexts::Settings::cloudNote.toString(), Brand::muted);
    cloudNote->setObjectName(QStringLiteral("cloudNote"));
    cloudNote->setContentsMargins(4, 0, 4, 0);
    column->addWidget(cloudNote);
    // Without an account service there is no server for the note to speak of.
    cloudNote->setVisible(m_env.auth->isConfigured());

    connect(onDevice, &QAbstractButton::clicked, this, [this] { m_fields->setCloudAccuracyEnabled(false); });
    // Three cases: without an account service the click does nothing, when signed in it stores the
    // choice, and when signed out it opens the sign-in and leaves the stored setting as it was.
    connect(cloud, &QAbstractButton::clicked, this, [this] {
        if (!m_env.auth->isConfigured())
            return;
        if (m_env.auth->isSignedIn())
            m_fields->setCloudAccuracyEnabled(true);
        else
            presentSignIn();
    });
    auto refresh = [this, onDevice, cloud, banner] {
        const bool signedIn = m_env.auth->isSignedIn();
        const std::optional<CloudQuota> quota = m_env.usage->quota();
        // An unknown quota counts as not used up, so no warning is shown before a figure has
        // arrived.
        const bool exhausted = quota && quota->exhausted;
        // A session the keyring kept from a build with an account service sends nothing here:
        // dictation runs on the device, and the pane says so.
        const bool cloudSelected = m_env.auth->isConfigured() && m_fields->cloudAccuracyEnabled() && signedIn;
        // The cards show what is in effect, not just what is stored. With the setting on but the
        // user signed out, On-device is selected and the stored value stays on, so signing in
        // selects Cloud again without another click.
        onDevice->setSelected(!cloudSelected);
        cloud->setSelected(cloudSelected);
        // Without an account service there is nothing to sign in to: the card stays off.
        cloud->setEnabled(m_env.auth->isConfigured());
        // The order of the tests matters: a missing service outranks a missing sign-in, and both
        // outrank a used-up allowance, so the card names the first thing that stands in the way.
        if (!m_env.auth->isConfigured())
            cloud->setDetail(PlatformTexts::Settings::cloudUnavailable.toString());
        else if (!signedIn)
            cloud->setDetail(QStringLiteral("Sign in to turn this on."));
        else if (exhausted)
            cloud->setDetail(QStringLiteral("Used up for now. Dictation continues on-device."));
        else
            cloud->setDetail(QStringLiteral("The most accurate. Best with names, accents and noise."));
        // Shown when both hold: someone who works on the device is not told that the cloud
        // allowance is used up, while the card's own detail does mention it.
        banner->setVisible(cloudSelected && exhausted);
    };
    // The pane is the context of these connections. The senders are not part of the pane, and this
    // is what cuts them off when it is destroyed, before the captured card pointers go stale.
    connect(m_env.auth, &AuthClient::isSignedInChanged, pane, refresh);
    connect(m_env.usage, &UsageStore::quotaChanged, pane, refresh);
    connect(m_fields.get(), &SettingsFields::changed, pane, refresh);
    refresh();
    return pane;
}

// --- Writing ---

QWidget *SettingsView::writingPane()
{
    AppState &app = *m_env.appState;
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);

    QList<SegmentedPill::Option> styles;
    // The pills carry enum values as plain ints, because a QVariant of int compares without
    // registering the enum. The selection handlers cast them back, so an option must hold a value
    // of the enum.
    for (OutputMode mode : allCases<OutputMode>())
        styles.append({ QVariant::fromValue(int(mode)), styleLabel(mode) });
    auto *stylePill = pill(styles, int(app.selectedOutputMode()), QStringLiteral("stylePill"));
    BrandLabel *styleText = note(QString(), Brand::body);
    styleText->setObjectName(QStringLiteral("styleNote"));
    QList<SegmentedPill::Option> targets;
    // The choices depend on the translator in place when the pane is built, and the pill's list is
    // not rebuilt later.
    for (TranslationTarget target : TranslationService::offeredBy(app.translator().get()))
        targets.append({ QVariant::fromValue(int(target)), displayName(target) });
    auto *translatePill = pill(targets, int(app.translationTarget()), QStringLiteral("translatePill"));
    BrandLabel *translateText = note(QString(), Brand::body);
    translateText->setObjectName(QStringLiteral("translateNote"));
    QWidget *cards = sideBySide(
        { card(Brand::white, Brand::ink, 10, { cardTitle(u"Style"_qs), stylePill, styleText }),
            card(Brand::white, Brand::ink, 10, { cardTitle(u"Translate into"_qs), translatePill, translateText }) },
        12);
    column->addWidget(cards);
    connect(stylePill, &SegmentedPill::selectionChanged, this,
        [&app](const QVariant &value) { app.updateOutputMode(OutputMode(value.toInt())); });
    connect(translatePill, &SegmentedPill::selectionChanged, this,
        [&app](const QVariant &value) { app.setTranslationTarget(TranslationTarget(value.toInt())); });
    auto showStyle = [&app, stylePill, styleText] {
        showSelection(stylePill, int(app.selectedOutputMode()));
        styleText->setText(styleNote(app.selectedOutputMode()));
    };
    // Whether there is an account service is read once, when the pane is built, while the target
    // and the translator are asked for at each run.
    auto showTarget = [&app, translatePill, translateText, accountService = m_env.auth->isConfigured()] {
        showSelection(translatePill, int(app.translationTarget()));
        translateText->setText(translationNote(app.translationTarget(), app.translator().get(), accountService));
    };
    connect(&app, &AppState::selectedOutputModeChanged, pane, showStyle);
    connect(&app, &AppState::translationTargetChanged, pane, showTarget);
    showStyle();
    showTarget();

    // The empty string, unlike std::nullopt, makes the row create its detail label, which refresh
    // fills in later. The false given to this row and to the three at the end of the card is a
    // placeholder that the refresh() at the end replaces with the stored value.
    auto *voices = new SettingRow(QStringLiteral("Voices (AI cleanup)"), QString(), false);
    voices->setObjectName(QStringLiteral("aiCleanupRow"));
    auto *match = new SettingRow(QStringLiteral("Match voice to the app"),
        PlatformTexts::Settings::matchVoiceDetail.toString(), app.autoDetectPersona());
    match->setObjectName(QStringLiteral("matchVoiceRow"));
    auto *filler
        = new SettingRow(QStringLiteral("Remove filler words"), QStringLiteral("Strips um, uh and similar."), false);
    filler->setObjectName(QStringLiteral("fillerRow"));
    auto *enter = new SettingRow(
        QStringLiteral("Press Return after inserting"), QStringLiteral("For chat boxes and prompts."), false);
    enter->setObjectName(QStringLiteral("returnRow"));
    auto *suffix = new SettingRow(
        QStringLiteral("Add text after each dictation"), QStringLiteral("For example a space."), false);
    suffix->setObjectName(QStringLiteral("suffixRow"));

    auto *fieldBox = new QWidget;
    fieldBox->setObjectName(QStringLiteral("suffixFieldBox"));
    auto *fieldBoxLayout = new QVBoxLayout(fieldBox);
    // Only the bottom has a margin: the suffix row above already ends with 16 px of its own.
    fieldBoxLayout->setContentsMargins(0, 0, 0, 16);
    auto *capsule = new RoundedBox(Brand::paper, RoundedBox::capsule, 14, 10, fieldBox);
    auto *capsuleLayout = new QHBoxLayout;
    capsule->column()->addLayout(capsuleLayout);
    auto *field = new QLineEdit(capsule);
    field->setObjectName(QStringLiteral("suffixField"));
    field->setFrame(false);
    field->setFont(kfont(13, BrandFont::regular, 0));
    field->setPlaceholderText(QStringLiteral("Text to add"));
    field->setAccessibleName(QStringLiteral("Text to add"));
    QPalette fieldPalette = field->palette();
    // A clear background lets the capsule behind the field show through; the field's frame is off
    // for the same reason.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, Brand::ink);
    field->setPalette(fieldPalette);
    field->setText(m_fields->autoSuffixText());
    capsuleLayout->addWidget(field);
    // The field has no frame of its own to show focus on, so the capsule around it is tied to the
    // field's focus.
    capsule->ringFocusOf(field);
    fieldBoxLayout->addWidget(capsule);

    // There is no line between the suffix row and the field, because the field belongs to that row
    // and appears with it.
    column->addWidget(rows({ voices, line(), match, line(), filler, line(), enter, line(), suffix, fieldBox }));

    // The switch has already flipped when this runs, so the two cases that cannot be honoured put
    // it back. setOn() is silent, so that does not run the handler again. When signed in, the
    // choice is stored and refresh confirms it.
    connect(voices, &SettingRow::toggled, this, [this, voices](bool on) {
        if (!m_env.auth->isConfigured()) {
            voices->setOn(false);
        } else if (m_env.auth->isSignedIn()) {
            m_fields->setAiCleanupEnabled(on);
        } else {
            voices->setOn(false);
            presentSignIn();
        }
    });
    // This switch goes through AppState alone and has no key in SettingsFields. That is why
    // refresh is also connected to autoDetectPersonaChanged below.
    connect(match, &SettingRow::toggled, this, [&app](bool on) { app.setAutoDetectPersona(on); });
    // The value goes to the stored setting and to AppState as well. The two switches and the text
    // field after this do the same, and dropping either call would leave the two holding different
    // values.
    connect(filler, &SettingRow::toggled, this, [this, &app](bool on) {
        m_fields->setRemoveFillerWords(on);
        app.setRemoveFillerWords(on);
    });
    connect(enter, &SettingRow::toggled, this, [this, &app](bool on) {
        m_fields->setAutoSendEnterEnabled(on);
        app.setAutoSendEnterEnabled(on);
    });
    connect(suffix, &SettingRow::toggled, this, [this, &app](bool on) {
        m_fields->setAutoSuffixEnabled(on);
        app.setAutoSuffixEnabled(on);
    });
    // textEdited() is sent for the user's typing and not for setText(), so refresh can fill the
    // field without storing the text again.
    connect(field, &QLineEdit::textEdited, this, [this, &app](const QString &text) {
        m_fields->setAutoSuffixText(text);
        app.setAutoSuffixText(text);
    });
    auto refresh = [this, &app, voices, match, filler, enter, suffix, fieldBox, field] {
        const bool signedIn = m_env.auth->isSignedIn();
        // As for cloud accuracy, a kept session with no account service rewrites nothing.
        voices->setOn(m_env.auth->isConfigured() && signedIn && m_fields->aiCleanupEnabled());
        // Without an account service the switch can't be moved at all; when merely signed out it
        // stays enabled, because a click on it is what opens the sign-in.
        voices->toggle()->setEnabled(m_env.auth->isConfigured());
        if (!m_env.auth->isConfigured())
            voices->setDetail(PlatformTexts::Settings::voicesUnavailable.toString());
        else
            voices->setDetail(signedIn ? PlatformTexts::Settings::voicesDetailSignedIn.toString()
                                       : QStringLiteral("Sign in to use voices."));
        match->setOn(app.autoDetectPersona());
        filler->setOn(m_fields->removeFillerWords());
        enter->setOn(m_fields->autoSendEnterEnabled());
        suffix->setOn(m_fields->autoSuffixEnabled());
        fieldBox->setVisible(m_fields->autoSuffixEnabled());
        // Each keystroke is stored, which leads back here through changed(). Setting the same text
        // again would move the cursor to the end while the user types in the middle, so the field
        // is touched when its text differs and not otherwise.
        if (field->text() != m_fields->autoSuffixText())
            field->setText(m_fields->autoSuffixText());
    };
    connect(m_env.auth, &AuthClient::isSignedInChanged, pane, refresh);
    connect(m_fields.get(), &SettingsFields::changed, pane, refresh);
    connect(&app, &AppState::autoDetectPersonaChanged, pane, refresh);
    refresh();
    return pane;
}

// --- Microphone & display ---

QList<std::pair<QString, QString>> SettingsView::microphoneEntries(
    const QList<AudioInputDeviceInfo> &devices, const std::optional<QString> &selected)
{
    // The default comes first and has an empty id, which the picker's handlers translate to and
    // from "no device selected".
    QList<std::pair<QString, QString>> entries { { QStringLiteral("System Default"), QString() } };
    bool present = false;
    for (const AudioInputDeviceInfo &device : devices) {
        entries.append({ device.name, device.id });
        // Remembers whether the selected id was met. It stays false with nothing selected, which
        // is why the test after the loop asks for a selection as well.
        present = present || (selected && device.id == *selected);
    }
    // A selected device that is not connected keeps a row of its own. With devices A and B and C
    // selected, the list is System Default, A, B and Unavailable device holding the id of C, so
    // the picker can still show the choice instead of seeming to have dropped it.
    if (selected && !present)
        entries.append({ QStringLiteral("Unavailable device"), *selected });
    return entries;
}

QWidget *SettingsView::soundPane()
{
    AppState &app = *m_env.appState;
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);

    auto *fieldRow = new RoundedBox(Brand::paper, 14, 14, 6);
    fieldRow->setMaximumWidth(420);
    auto *fieldLayout = new QHBoxLayout;
    fieldRow->column()->addLayout(fieldLayout);
    fieldLayout->setSpacing(10);
    fieldLayout->addWidget(symbolLabel(QStringLiteral("mic.fill"), 15, fieldRow));
    auto *picker = new SettingsPicker(fieldRow);
    picker->setObjectName(QStringLiteral("microphonePicker"));
    picker->setAccessibleName(QStringLiteral("Microphone"));
    fieldLayout->addWidget(picker, 1);
    BrandLabel *micNote = note(PlatformTexts::Settings::microphoneNote.toString(), Brand::muted);
    Tile *micCard = card(Brand::white, Brand::ink, 10, { cardTitle(u"Microphone"_qs), fieldRow, micNote });
    // With an alignment the row would be held to its size hint. Clearing it, together with the
    // expanding policy set next, lets the row grow up to its maximum of 420 px.
    static_cast<QVBoxLayout *>(micCard->content()->layout())->setAlignment(fieldRow, Qt::Alignment());
    fieldRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(micCard);
    auto fillPicker = [this, &app, picker] {
        // Clearing and refilling moves the current index several times, and none of these steps is
        // a choice of the user.
        const QSignalBlocker blocker(picker);
        picker->clear();
        const std::optional<QString> selected = app.selectedMicrophoneID();
        for (const auto &[label, tag] : microphoneEntries(m_microphones, selected))
            picker->addItem(label, tag);
        // With nothing selected the search is for the empty id and finds System Default at index
        // 0. microphoneEntries() adds a row for a missing device, so a selected id is found as
        // well.
        picker->setCurrentIndex(picker->findData(selected.value_or(QString())));
    };
    // activated() is sent when the user picks an item, not when the index is set by code. An empty
    // id is stored as std::nullopt, the reverse of what fillPicker does.
    connect(picker, &QComboBox::activated, this, [&app, picker](int index) {
        const QString tag = picker->itemData(index).toString();
        app.setSelectedMicrophoneID(tag.isEmpty() ? std::nullopt : std::optional(tag));
    });
    // Where the desktop's default input is no microphone, System Default records another one:
    // the note names it. With no microphone at all the note says so, as every screen does.
    auto showNote = [&app, micNote] {
        const std::optional<AudioInputDeviceInfo> standIn = app.audioCapture().defaultStandIn();
        if (!app.permissions().microphoneGranted())
            micNote->setText(app.permissions().microphoneMissingMessage());
        else if (standIn)
            micNote->setText(PlatformTexts::Settings::microphoneNoteRecordingFrom(standIn->name));
        else
            micNote->setText(PlatformTexts::Settings::microphoneNote.toString());
    };
    connect(this, &SettingsView::microphonesChanged, pane, showNote);
    connect(&app.permissions(), &PermissionsManager::microphoneAvailabilityChanged, pane, showNote);
    showNote();
    // The list is rebuilt when devices come or go, and also when the selection changes, because
    // that can add or remove the row for an unavailable device.
    connect(this, &SettingsView::microphonesChanged, pane, fillPicker);
    connect(&app, &AppState::selectedMicrophoneIDChanged, pane, fillPicker);
    fillPicker();

    // The option values are the very strings that are stored, and "mini" is also the fallback of
    // overlayStyle(). Renaming one here would leave a stored choice without a matching segment.
    auto *overlay = pill({ { QStringLiteral("mini"), QStringLiteral("Mini pill") },
                             { QStringLiteral("card"), QStringLiteral("Full card") } },
        m_fields->overlayStyle(), QStringLiteral("overlayPill"));
    auto *output = pill({ { false, QStringLiteral("Insert at cursor") }, { true, QStringLiteral("Copy only") } },
        m_fields->copyOnlyOutput(), QStringLiteral("outputPill"));
    column->addWidget(
        sideBySide({ card(Brand::white, Brand::ink, 10, { cardTitle(u"While you talk, show"_qs), overlay }),
                       card(Brand::white, Brand::ink, 10, { cardTitle(u"Output"_qs), output }) },
            12));
    connect(overlay, &SegmentedPill::selectionChanged, this,
        [this](const QVariant &value) { m_fields->setOverlayStyle(value.toString()); });
    connect(output, &SegmentedPill::selectionChanged, this,
        [this](const QVariant &value) { m_fields->setCopyOnlyOutput(value.toBool()); });

    auto *sounds = new SettingRow(QStringLiteral("Sound effects"), QStringLiteral("When recording starts and stops."),
        m_fields->soundFeedbackEnabled());
    sounds->setObjectName(QStringLiteral("soundRow"));
    column->addWidget(rows({ sounds }));
    connect(sounds, &SettingRow::toggled, this, [this](bool on) { m_fields->setSoundFeedbackEnabled(on); });

    // One handler serves any key: it reads all three settings again instead of testing which one
    // changed. The controls are set silently, so nothing is written back.
    connect(m_fields.get(), &SettingsFields::changed, pane, [this, overlay, output, sounds] {
        showSelection(overlay, m_fields->overlayStyle());
        showSelection(output, m_fields->copyOnlyOutput());
        sounds->setOn(m_fields->soundFeedbackEnabled());
    });
    return pane;
}

// --- Permissions ---

namespace {
// One permission: its symbol and title, and "Allowed" or a button (`button`, "Allow" unless
// given); below it, the hint for when nothing could be opened.
struct PermissionRow
{
    // The pointers are borrowed. The row's widget owns the other three as its descendants, so
    // copies of this struct are cheap and valid as long as that widget lives.
    QWidget *widget;
    QWidget *allowed;
    PillButton *allow;
    BrandLabel *hint;
};

// Builds the row with both the "Allowed" mark and the button in place. The pane's refresh then
// shows one of the two, so the caller has to run it before the row is seen.
PermissionRow permissionRow(
    const QString &symbol, const QString &title, const QString &hint, const QString &button = QStringLiteral("Allow"))
{
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("permission-") + title);
    auto *outer = new QVBoxLayout(widget);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    QLabel *icon = symbolLabel(symbol, 17, widget);
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    row->addWidget(new BrandLabel(title, 15, BrandFont::bold, 0, std::nullopt, widget));
    row->addStretch(1);
    auto *allowed = new QWidget(widget);
    allowed->setObjectName(QStringLiteral("allowed"));
    auto *allowedLayout = new QHBoxLayout(allowed);
    allowedLayout->setContentsMargins(0, 0, 0, 0);
    allowedLayout->setSpacing(4);
    QLabel *check = symbolLabel(QStringLiteral("checkmark.circle.fill"), 13, allowed);
    setTextColor(check, Brand::forest);
    allowedLayout->addWidget(check);
    allowedLayout->addWidget(new BrandLabel(QStringLiteral("Allowed"), 13, BrandFont::bold, 0, Brand::forest, allowed));
    allowed->setAccessibleName(QStringLiteral("Allowed"));
    row->addWidget(allowed);
    PillButton *allow = pillButton(button, Brand::ink, Brand::white, PillButtonStyle::Size::small, u"allow"_qs);
    // Several rows have a button with the same word, so the title is added for assistive
    // technology, giving for example "Allow Accessibility".
    allow->setAccessibleName(button + u' ' + title);
    row->addWidget(allow);
    outer->addLayout(row);
    BrandLabel *hintLine = BrandLabel::wrapping(hint, 12, BrandFont::regular, 0, Brand::muted, widget);
    // 38 is the icon's width of 24 plus the row's spacing of 14, so the hint starts exactly under
    // the title.
    hintLine->setContentsMargins(38, 0, 0, 0);
    hintLine->setVisible(false);
    outer->addWidget(hintLine);
    return { widget, allowed, allow, hintLine };
}

// Looks again for a microphone, or asks for speech recognition, and opens the settings when there
// is still none or it was refused; for speech recognition the hint says what to do when nothing
// opened (the microphone's says what is missing all the time it is missing). It goes on if the
// pane goes away meanwhile: its answer still reaches the permission flags.
QCoro::Task<> requestPermission(PermissionsManager &permissions, bool microphone, QPointer<BrandLabel> hint)
{
    // Just the request that applies is made and awaited. Control returns to the event loop
    // meanwhile, so the pane may be gone when this continues; the permissions object is held by
    // reference and has to be there still.
    const bool granted = microphone ? co_await permissions.requestMicrophonePermission()
                                    : co_await permissions.requestSpeechRecognitionPermission();
    // Nothing is shown from here on success: the change signals of the permissions object make the
    // pane refresh itself.
    if (granted)
        co_return;
    const bool opened = microphone ? permissions.openMicrophoneSettings() : permissions.openSpeechRecognitionSettings();
    // The guarded pointer is null if the label was destroyed during the wait. A settings page that
    // did open also hides a hint left from an earlier try.
    if (hint && !microphone)
        hint->setVisible(!opened);
}
} // namespace

QWidget *SettingsView::permissionsPane()
{
    PermissionsManager &permissions = m_env.appState->permissions();
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);
    // While no microphone is found its row says so, and its button looks again: there is no
    // permission to give.
    const PermissionRow microphone = permissionRow(QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
        PlatformTexts::noMicrophone.toString(), PlatformTexts::lookForMicrophone.toString());
    const PermissionRow speech = permissionRow(QStringLiteral("waveform"), QStringLiteral("Speech Recognition"),
        PlatformTexts::Setup::noSpeechModel.toString());
    const PermissionRow accessibility
        = permissionRow(QStringLiteral("hand.point.up.left.fill"), QStringLiteral("Accessibility"), QString());
    column->addWidget(rows({ microphone.widget, line(), speech.widget, line(), accessibility.widget }));
    auto *hint = new AccessibilityRestartHint(permissions, Brand::muted);
    hint->setObjectName(QStringLiteral("restartHint"));
    column->addWidget(hint);
    PillButton *rerun = pillButton(QStringLiteral("Run setup again"), Brand::white, Brand::ink,
        PillButtonStyle::Size::regular, u"rerunSetupButton"_qs);
    column->addWidget(rerun, 0, Qt::AlignLeft);

    // The label is passed as a guarded pointer because the request can outlast the pane. The
    // returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(microphone.allow, &QAbstractButton::clicked, this,
        [&permissions, hintLine = QPointer(microphone.hint)] { requestPermission(permissions, true, hintLine); });
    connect(speech.allow, &QAbstractButton::clicked, this,
        [&permissions, hintLine = QPointer(speech.hint)] { requestPermission(permissions, false, hintLine); });
    // This permission does not go through requestPermission(): nothing is awaited here, the
    // request starts the polling, and a grant arrives through accessibilityGrantedChanged.
    connect(accessibility.allow, &QAbstractButton::clicked, this, [&permissions] {
        permissions.requestAndPollAccessibility();
        permissions.openAccessibilitySettings();
    });
    connect(rerun, &QAbstractButton::clicked, this, &SettingsView::confirmRerunSetup);

    // The rows are captured by value, which copies their pointers, as the local structs end with
    // this function while the handler lives as long as the pane.
    auto refresh = [&permissions, microphone, speech, accessibility] {
        const std::pair<const PermissionRow *, bool> states[]
            = { { &microphone, permissions.microphoneGranted() }, { &speech, permissions.speechRecognitionGranted() },
                  { &accessibility, permissions.accessibilityGranted() } };
        // The mark and the button exclude each other. A hint is hidden once its permission is
        // granted but otherwise left alone, since requestPermission() may have just shown it and a
        // refresh for another permission must not remove it.
        for (const auto &[row, granted] : states) {
            row->allowed->setVisible(granted);
            row->allow->setVisible(!granted);
            if (granted)
                row->hint->setVisible(false);
        }
        // The microphone's hint departs from the loop above: it is visible for as long as the
        // microphone is missing. Its text is read anew, because the reason can change while the
        // row is up.
        microphone.hint->setVisible(!permissions.microphoneGranted());
        if (!permissions.microphoneGranted())
            microphone.hint->setText(permissions.microphoneMissingMessage());
    };
    connect(&permissions, &PermissionsManager::microphoneAvailabilityChanged, pane, refresh);
    connect(&permissions, &PermissionsManager::speechRecognitionGrantedChanged, pane, refresh);
    connect(&permissions, &PermissionsManager::accessibilityGrantedChanged, pane, refresh);
    refresh();
    return pane;
}

// --- Privacy & history ---

QString SettingsView::savedCaption(qint64 count)
{
    // The singular is for exactly 1, so 0 gives "saved dictations" like any larger count. The
    // figure itself is not part of this text; the pane shows it in a label of its own.
    return QStringLiteral("saved dictation") + (count == 1 ? QString() : QStringLiteral("s"))
        + PlatformTexts::Settings::savedCaptionEnd.toString();
}

QWidget *SettingsView::privacyPane()
{
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);

    auto *history = new QWidget;
    auto *historyRow = new QHBoxLayout(history);
    historyRow->setContentsMargins(0, 0, 0, 0);
    historyRow->setSpacing(20);
    auto *countColumn = new QVBoxLayout;
    countColumn->setSpacing(4);
    auto *count = new BrandLabel(QString(), 56, BrandFont::heavy, -0.05, std::nullopt, history);
    count->setObjectName(QStringLiteral("savedCount"));
    auto *caption = new BrandLabel(QString(), 14, BrandFont::semibold, 0, std::nullopt, history);
    caption->setObjectName(QStringLiteral("savedCaption"));
    countColumn->addWidget(count);
    countColumn->addWidget(caption);
    historyRow->addLayout(countColumn);
    historyRow->addStretch(1);
    historyRow->addSpacing(8);
    auto *keep = new QHBoxLayout;
    keep->setSpacing(10);
    keep->addWidget(new BrandLabel(QStringLiteral("Keep history for"), 13, BrandFont::bold, 0, std::nullopt, history));
    auto *picker = new SettingsPicker(history);
    picker->setObjectName(QStringLiteral("retentionPicker"));
    picker->setAccessibleName(QStringLiteral("Keep history for"));
    picker->setFixedWidth(120);
    // Each item carries its number of days as data. The handler below reads it from there, so the
    // labels can be worded or translated freely.
    for (const auto &[label, days] : retentionOptions())
        picker->addItem(label, days);
    keep->addWidget(picker);
    historyRow->addLayout(keep);
    // Lowers the picker to the foot of the tall count beside it instead of centring it.
    historyRow->setAlignment(keep, Qt::AlignBottom);
    auto *historyTile = new Tile(Brand::mint, Brand::mintInk, 22, std::nullopt, history);
    historyTile->setContentFills(true);
    historyTile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(historyTile);
    // Sent for a choice of the user and not for the index that showSettings sets, so showing the
    // stored value does not store it again.
    connect(picker, &QComboBox::activated, this,
        [this, picker](int index) { m_fields->setRetentionDays(picker->itemData(index).toLongLong()); });

    // Chooses the wording of the row: without an account service the title and detail are those
    // for counts that are kept. The switch works the same in both cases.
    const bool countsLeave = m_env.auth->isConfigured();
    auto *share = new SettingRow(countsLeave ? QStringLiteral("Share anonymous daily counts")
                                             : PlatformTexts::Settings::keepCountsTitle.toString(),
        countsLeave ? QStringLiteral("Days used, words and minutes. Never what you say. Off until you turn it on.")
                    : PlatformTexts::Settings::keepCountsDetail.toString(),
        m_fields->shareCounts());
    share->setObjectName(QStringLiteral("shareCountsRow"));
    QList<QWidget *> sharing { share };
    // Stays null when there is no address to send reports to. The row and the line above it are
    // then left out, and the code that uses the pointer below tests it first.
    SettingRow *crashes = nullptr;
    if (m_env.crashReportAddress) {
        crashes = new SettingRow(QStringLiteral("Send crash reports"),
            QStringLiteral("Where Tavro crashed, nothing personal. Off until you turn it on."),
            m_fields->sendCrashes());
        crashes->setObjectName(QStringLiteral("crashReportsRow"));
        sharing << line() << crashes;
    }
    column->addWidget(rows(sharing));
    // The services store the answer; the switches show what they stored.
    connect(share, &SettingRow::toggled, this, [this, share](bool on) {
        // After the service has been told, the switch is set from the stored value rather than
        // from `on`. If the service did not store the change, the switch goes back to where it
        // was.
        m_env.analytics->setEnabled(on);
        share->setOn(m_fields->shareCounts());
    });
    if (crashes) {
        connect(crashes, &SettingRow::toggled, this, [this, crashes](bool on) {
            // The callback may be unset. The click then changes nothing, and the next step returns
            // the switch to the stored value.
            if (m_env.setSendCrashReports)
                m_env.setSendCrashReports(on);
            crashes->setOn(m_fields->sendCrashes());
        });
    }

    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    PillButton *handles = pillButton(QStringLiteral("How Tavro handles your data"), Brand::white, Brand::ink,
        PillButtonStyle::Size::regular, u"privacyPageButton"_qs);
    PillButton *clear = pillButton(QStringLiteral("Clear history"), Qt::transparent, Brand::danger,
        PillButtonStyle::Size::regular, u"clearHistoryButton"_qs);
    buttonRow->addWidget(handles);
    buttonRow->addWidget(clear);
    buttonRow->addStretch(1);
    column->addWidget(buttons);
    connect(handles, &QAbstractButton::clicked, this, [this] { m_env.router->setShowPrivacy(true); });
    // The click leads to a confirmation and deletes nothing by itself. The figure above follows
    // when the store reports a save.
    connect(clear, &QAbstractButton::clicked, this, &SettingsView::confirmClearHistory);

    auto showCount = [this, count, caption] {
        qint64 n = 0;
        // Without a store, or when counting fails, the count stays 0 and the pane still opens. The
        // exception is caught here because this also runs as a signal handler, and Qt does not
        // support exceptions leaving one.
        if (ModelContext *context = m_env.appState->modelContext()) {
            try {
                n = context->storedCount<DictationSession>();
            } catch (const StoreError &) {
                // Counted again at the next save.
            }
        }
        count->setText(LocalizedNumber::plain(n));
        caption->setText(savedCaption(n));
    };
    auto showSettings = [this, picker, share, crashes] {
        const QSignalBlocker blocker(picker);
        // findData() gives -1 for a number of days that is not among the choices, and the picker
        // then shows an empty selection instead of a wrong one.
        picker->setCurrentIndex(picker->findData(m_fields->retentionDays()));
        share->setOn(m_fields->shareCounts());
        if (crashes)
            crashes->setOn(m_fields->sendCrashes());
    };
    // A save can add or remove dictations, so the figure is counted again after each one for as
    // long as the pane exists.
    if (ModelContext *context = m_env.appState->modelContext())
        connect(context, &ModelContext::didSave, pane, showCount);
    connect(m_fields.get(), &SettingsFields::changed, pane, showSettings);
    showCount();
    showSettings();
    return pane;
}

// --- General ---

void SettingsView::flipLaunchAtLogin(bool on)
{
    // The wish is stored first, then applied, and finally replaced by what the system reports. If
    // turning it on fails, the status is not enabled, false is stored, and the general pane's
    // switch returns to off through changed(). The last step must come after the update, or it
    // would record the old status.
    m_fields->setLaunchAtLogin(on);
    m_env.appState->updateLaunchAtLogin(on);
    m_fields->setLaunchAtLogin(m_env.loginItem->status() == LoginItem::Status::enabled);
}

QWidget *SettingsView::generalPane()
{
    AppState &app = *m_env.appState;
    auto *pane = new QWidget;
    QVBoxLayout *column = paneColumn(pane);

    auto *login = new SettingRow(QStringLiteral("Open at login"), QStringLiteral("So your shortcut is always ready."),
        m_fields->launchAtLogin());
    login->setObjectName(QStringLiteral("loginRow"));
    // Sits directly below the login row with no line between, as it speaks of that row. Its top
    // margin is 0 because the row above brings its own padding, and it is hidden while there is no
    // error.
    auto *error = BrandLabel::wrapping(QString(), 11, BrandFont::regular, 0, Brand::danger);
    error->setObjectName(QStringLiteral("loginError"));
    error->setContentsMargins(0, 0, 0, 12);
    // An unset callback counts as a tray being there. The test for it comes first, so an empty
    // callback is not called. The answer is read once and decides the detail text, not whether the
    // switch can be used.
    const bool tray = !m_env.trayAvailable || m_env.trayAvailable();
    auto *menuBar = new SettingRow(PlatformTexts::Settings::showInTrayTitle.toString(),
        (tray ? PlatformTexts::Settings::showInTrayDetail : PlatformTexts::Settings::noTrayDetail).toString(),
        app.showMenuBarIcon());
    menuBar->setObjectName(QStringLiteral("trayRow"));
    column->addWidget(rows({ login, error, line(), menuBar }));
    // A flip is tried at once, and a failure comes back in two ways: the stored value returns to
    // the real status and the error text appears, both through refresh.
    connect(login, &SettingRow::toggled, this, &SettingsView::flipLaunchAtLogin);
    connect(menuBar, &SettingRow::toggled, this, [&app](bool on) { app.setShowMenuBarIcon(on); });

    auto *links = new LegalLinks(PillButtonStyle::Size::small);
    links->setObjectName(QStringLiteral("legalLinks"));
    auto *version = new BrandLabel(
        QStringLiteral("Tavro ") + m_env.appVersion + QStringLiteral(" (") + m_env.buildNumber + QStringLiteral(")"),
        11, BrandFont::regular, 0, Brand::muted);
    version->setObjectName(QStringLiteral("versionLine"));
    column->addWidget(card(Brand::white, Brand::ink, 10, { cardTitle(u"Legal"_qs), links, version }));

    auto refresh = [this, &app, login, error, menuBar] {
        login->setOn(m_fields->launchAtLogin());
        const std::optional<QString> message = app.launchAtLoginError();
        // With no error the label is hidden, so the prefix without a message that the next line
        // then sets is not seen.
        error->setVisible(message.has_value());
        error->setText(QStringLiteral("Couldn't change this: ") + message.value_or(QString()));
        menuBar->setOn(app.showMenuBarIcon());
    };
    connect(m_fields.get(), &SettingsFields::changed, pane, refresh);
    // The error has a signal of its own, as it can appear or be cleared without the stored setting
    // changing; the tray switch likewise depends on AppState and not on SettingsFields.
    connect(&app, &AppState::launchAtLoginErrorChanged, pane, refresh);
    connect(&app, &AppState::showMenuBarIconChanged, pane, refresh);
    refresh();
    return pane;
}
