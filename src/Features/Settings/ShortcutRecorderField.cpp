/*
 * Shows a shortcut with the chips that change it, and swaps to a recording face while the user
 * presses a new one. The value lives behind the binding, so refresh() reads it again after a
 * change rather than trusting a copy. start() suspends the shortcuts and puts an event filter on
 * the whole application; the filter translates keys and buttons to stored codes, feeds them to
 * ShortcutCapture and hands the answer to apply(), which redraws, saves or stops. stop() undoes
 * start(), and every end of a recording has to reach it or the destructor, or the filter would go
 * on taking the keyboard.
 */
#include "Features/Settings/ShortcutRecorderField.h"

#include "Features/Settings/PresetChip.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Platform/NativeKeys.h"
#include "Platform/RunningProcesses.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FlowLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/KeyCap.h"
#include "Utilities/PillButton.h"
#include "Utilities/StatusDot.h"
#include "Utilities/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Texts = PlatformTexts::Shortcuts;

namespace {

const KeyCombo kAltSpace { 49, KeyCombo::optionFlag };

// Launchers that take Alt+Space for themselves, by the command name of their process.
const QHash<QString, QString> &altSpaceLaunchers()
{
    // Allocated once and never deleted, so no destructor runs for it at exit, when other statics
    // may already be gone.
    static const QHash<QString, QString> &launchers = *new QHash<QString, QString> { { u"krunner"_qs, u"KRunner"_qs } };
    return launchers;
}

// Translates Qt's modifiers to the stored flags, where Alt is the option flag and Meta the command
// flag. Left and right are not told apart here; handleKey() does that with device bits.
quint32 flagsOf(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeyCombo::shiftFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyCombo::controlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= KeyCombo::optionFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= KeyCombo::commandFlag;
    return flags;
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

BrandLabel *wrappingLabel(qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new BrandLabel(QString(), size, weight, 0, color, parent);
    label->setWordWrap(true);
    // The vertical Minimum policy makes the size hint the least height, so a layout short of room
    // does not squeeze the wrapped text.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

// For a shortcut that always has a value. It adapts the plain getter and setter to the optional
// binding and passes no label for a "none" chip, so the user is offered no way to clear it.
ShortcutRecorderField::ShortcutRecorderField(std::function<KeyCombo()> get, std::function<void(const KeyCombo &)> set,
    HotkeyManager &hotkeys, RunningProcesses &processes, const QList<KeyCombo> &presets, QWidget *parent)
    : ShortcutRecorderField(Binding {
                                [get = std::move(get)]() -> std::optional<KeyCombo> { return get(); },
                                [set = std::move(set)](const std::optional<KeyCombo> &combo) {
                                    // A shortcut that is always set cannot be cleared.
                                    if (combo)
                                        set(*combo);
                                },
                            },
        hotkeys, processes, presets, std::nullopt, defaultHint(), parent)
{ }

ShortcutRecorderField::ShortcutRecorderField(Binding combo, HotkeyManager &hotkeys, RunningProcesses &processes,
    const QList<KeyCombo> &presets, const std::optional<QString> &noneLabel, const QString &hint, QWidget *parent)
    : QWidget(parent)
    , m_combo(std::move(combo))
    , m_hotkeys(hotkeys)
    , m_processes(processes)
    , m_presets(presets)
    , m_noneLabel(noneLabel)
    , m_hint(hint)
{
    build();
    // The hotkey manager can change the shortcuts or their registration without this control.
    // refresh() touches only the idle face, so a signal that arrives during a recording does not
    // disturb it.
    connect(&m_hotkeys, &HotkeyManager::currentComboChanged, this, &ShortcutRecorderField::refresh);
    connect(&m_hotkeys, &HotkeyManager::secondaryComboChanged, this, &ShortcutRecorderField::refresh);
    connect(&m_hotkeys, &HotkeyManager::registrationErrorChanged, this, &ShortcutRecorderField::refresh);
    refresh();
}

ShortcutRecorderField::~ShortcutRecorderField()
{
    // A recorder deleted in the middle of a recording must not leave the shortcuts suspended.
    // stop() would also do this, but it shows widgets and emits a signal, which has no place in a
    // destructor.
    qApp->removeEventFilter(this);
    m_suspension.reset();
}

QList<KeyCombo> ShortcutRecorderField::keyboardPresets()
{
    return { KeyCombo { 61, 0 }, KeyCombo::rightCommandOption(), kAltSpace };
}

QList<KeyCombo> ShortcutRecorderField::mousePresets()
{
    return { KeyCombo { 1002, 0 }, KeyCombo { 1003, 0 }, KeyCombo { 1004, 0 } };
}

QString ShortcutRecorderField::defaultHint()
{
    return u"Pick one, or choose Custom to use any key, two modifier keys together, or a mouse button."_qs;
}

std::optional<KeyCombo> ShortcutRecorderField::combo() const
{
    // A binding without a getter reads as "not set".
    return m_combo.get ? m_combo.get() : std::nullopt;
}

// An unset shortcut counts as a preset here, so the Custom chip stays unchecked. It follows that a
// false result means there is a value, which updateIdleFace() relies on when it dereferences the
// current shortcut.
bool ShortcutRecorderField::isPreset() const
{
    const auto current = combo();
    return !current || m_presets.contains(*current);
}

namespace {
// The face of a recording under way, which has the keyboard while it shows: every key goes to the
// recording. Read by what it asks for, the instruction or the problem as its description.
class RecordingFace final : public QWidget
{
public:
    explicit RecordingFace(QWidget *parent)
        : QWidget(parent)
    {
        // Click focus keeps the face out of the Tab order; start() gives it the keyboard directly.
        setFocusPolicy(Qt::ClickFocus);
        setAccessibleName(u"Press your shortcut now"_qs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        FocusRing::paintRounded(painter, QRectF(rect()), 12);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        // The ring is painted only with focus, so gaining or losing it needs a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
};
} // namespace

// Makes both faces once; later only their visibility and contents change. The order of m_chips
// matters: the "none" chip if there is one, the presets in the order of m_presets, then Custom.
// updateIdleFace() finds the preset chips by that position.
void ShortcutRecorderField::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Idle: the shortcut, the chips, and the warning or the hint.
    m_idle = new QWidget(this);
    auto *idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(14);
    m_currentCaps = new KeyCapRow(KeyCombo {}, KeyCap::Style::onDark, 24, m_idle);
    m_notSet = new BrandLabel(u"Not set"_qs, 20, BrandFont::heavy, 0, Brand::dim, m_idle);
    idle->addWidget(m_currentCaps, 0, Qt::AlignLeft);
    idle->addWidget(m_notSet, 0, Qt::AlignLeft);

    auto *chipsColumn = new QVBoxLayout;
    chipsColumn->setSpacing(8);
    auto *chipsHost = new QWidget(m_idle);
    auto *flow = new FlowLayout(8, chipsHost);
    flow->setContentsMargins(0, 0, 0, 0);
    if (m_noneLabel) {
        m_none = new PresetChip(*m_noneLabel, chipsHost);
        connect(m_none, &QAbstractButton::clicked, this, [this] {
            m_combo.set(std::nullopt);
            // The binding is read back after the write, so the chips show what it now holds and
            // not simply what was clicked.
            refresh();
        });
        m_chips << m_none;
    }
    for (const KeyCombo &preset : std::as_const(m_presets)) {
        auto *chip = new PresetChip(preset.displayString(), chipsHost);
        // The preset is captured by value, because the loop's reference is gone by the time the
        // chip is clicked.
        connect(chip, &QAbstractButton::clicked, this, [this, preset] {
            m_combo.set(preset);
            refresh();
        });
        m_chips << chip;
    }
    // The title is left empty here, since it depends on the current shortcut; updateIdleFace()
    // fills it in.
    m_custom = new PresetChip(QString(), chipsHost);
    connect(m_custom, &QAbstractButton::clicked, this, [this] { setRecording(true); });
    m_chips << m_custom;
    for (PresetChip *chip : std::as_const(m_chips))
        flow->addWidget(chip);
    chipsColumn->addWidget(chipsHost);

    // This row and the hint below share one place: updateClash() shows one and hides the other.
    m_clashRow = new QWidget(m_idle);
    auto *clash = new QHBoxLayout(m_clashRow);
    clash->setContentsMargins(0, 0, 0, 0);
    clash->setSpacing(6);
    auto *symbol = new QLabel(QString(Symbols::glyph(u"exclamationmark.triangle.fill"_qs)), m_clashRow);
    symbol->setFont(Symbols::font(13));
    setColor(symbol, Brand::peach);
    Accessibility::hide(symbol);
    m_clashText = wrappingLabel(12, BrandFont::semibold, Brand::peach, m_clashRow);
    clash->addWidget(symbol, 0, Qt::AlignTop);
    clash->addWidget(m_clashText, 1);
    chipsColumn->addWidget(m_clashRow);
    m_hintText = wrappingLabel(12, BrandFont::regular, Brand::dim, m_idle);
    chipsColumn->addWidget(m_hintText);
    idle->addLayout(chipsColumn);
    outer->addWidget(m_idle);

    // Recording: the dot with the capture so far, the instruction or the problem, and Cancel. It
    // holds the keyboard meanwhile, with the ring round it.
    m_recordingFace = new RecordingFace(this);
    auto *recording = new QVBoxLayout(m_recordingFace);
    // Room for the focus ring that the face paints along its own edge, so that the contents stay
    // clear of it.
    const int clear = FocusRing::surroundReach + 2;
    recording->setContentsMargins(clear, clear, clear, clear);
    recording->setSpacing(12);
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new StatusDot(9, Brand::orange, m_recordingFace), 0, Qt::AlignVCenter);
    m_pendingCaps = new KeyCapRow(KeyCombo {}, KeyCap::Style::onDark, 24, m_recordingFace);
    m_waiting = new BrandLabel(u"Press your shortcut now"_qs, 20, BrandFont::heavy, 0, std::nullopt, m_recordingFace);
    m_waiting->setAccessibleName(m_waiting->text());
    line->addWidget(m_pendingCaps, 0, Qt::AlignVCenter);
    line->addWidget(m_waiting, 0, Qt::AlignVCenter);
    line->addStretch(1);
    recording->addLayout(line);
    m_message = wrappingLabel(12, BrandFont::regular, Brand::dim, m_recordingFace);
    recording->addWidget(m_message);
    m_cancel = new PillButton(u"Cancel"_qs,
        PillButtonStyle { Brand::raised, Brand::dim, PillButtonStyle::Size::small, false, true }, m_recordingFace);
    // A left click reaches this button during a recording because handleMouse() lets the left
    // button through. The keyboard goes back only after stop(), when the chips are visible again.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        stop();
        returnKeyboard(false);
    });
    recording->addWidget(m_cancel, 0, Qt::AlignLeft);
    outer->addWidget(m_recordingFace);
    m_recordingFace->hide();
}

void ShortcutRecorderField::refresh()
{
    updateIdleFace();
    updateClash();
}

void ShortcutRecorderField::updateIdleFace()
{
    const auto current = combo();
    m_currentCaps->setVisible(current.has_value());
    m_notSet->setVisible(!current);
    if (current)
        m_currentCaps->setCombo(*current);
    if (m_none)
        m_none->setChecked(!current);
    // Preset i sits one place further on when there is a "none" chip: with it and three presets,
    // the presets are chips 1 to 3 and Custom is chip 4. An unset shortcut equals no preset, so
    // they are all unchecked then.
    for (int i = 0; i < m_presets.size(); ++i)
        m_chips.at(i + (m_none ? 1 : 0))->setChecked(current == m_presets.at(i));
    const bool preset = isPreset();
    m_custom->setTitle(preset ? u"Custom…"_qs : current->displayString() + u"  ·  Custom"_qs);
    // Read without the spaces that set the dot apart on screen.
    const QString named = m_shortcutName.isEmpty() ? QString() : u' ' + m_shortcutName;
    m_custom->setAccessibleName(
        preset ? u"Custom"_qs + named + u'…' : current->displayString() + u" · Custom"_qs + named);
    m_custom->setChecked(!preset);
}

void ShortcutRecorderField::setShortcutName(const QString &name)
{
    m_shortcutName = name;
    updateIdleFace();
}

// Decides what stands below the chips. Only Alt+Space is checked: first against the known
// launchers among the running processes, then against the shortcuts the hotkey manager reports in
// use. With krunner running, the warning names KRunner; with no match in either place, the hint
// stays.
void ShortcutRecorderField::updateClash()
{
    const auto current = combo();
    std::optional<QString> clashing;
    if (current == kAltSpace) {
        // Reading the processes walks all of them: once for each time the shortcut becomes
        // Alt+Space, and again when the control is shown (see showEvent).
        if (m_clashCheckedFor != current) {
            m_clashCheckedFor = current;
            m_clashingApp.reset();
            const auto &launchers = altSpaceLaunchers();
            for (const QString &name : m_processes.commandNames()) {
                if (const auto it = launchers.constFind(name); it != launchers.constEnd()) {
                    clashing = *it;
                    break;
                }
            }
            m_launcherName = clashing;
        }
        clashing = m_launcherName;
        // Only the launcher's name is remembered between calls. The shortcuts in use are asked for
        // again each time, so a change there shows at the next refresh.
        if (!clashing && m_hotkeys.shortcutsInUse().contains(*current))
            clashing = Texts::desktopUsesShortcut.toString();
    } else {
        // Forgetting the answer here makes the processes be read again when the shortcut returns
        // to Alt+Space.
        m_clashCheckedFor.reset();
        m_launcherName.reset();
    }
    m_clashingApp = clashing;
    m_clashRow->setVisible(clashing.has_value());
    m_hintText->setVisible(!clashing);
    // Only the visible label gets the new text; the other keeps its old one. belowChipsText()
    // therefore has to choose by the same m_clashingApp.
    const QString text = clashing ? Texts::alsoUsesAltSpace(*clashing) : m_hint;
    (clashing ? m_clashText : m_hintText)->setText(text);
    (clashing ? m_clashText : m_hintText)->setAccessibleName(text);
}

QString ShortcutRecorderField::belowChipsText() const
{
    return m_clashingApp ? m_clashText->text() : m_hintText->text();
}

QString ShortcutRecorderField::messageText() const
{
    return m_message->text();
}

// Shows the capture's state after each event. The caps and a problem can appear together: a right
// click leaves the preview in place and only sets the message.
void ShortcutRecorderField::updateRecordingFace()
{
    const auto pending = m_capture.pendingCombo();
    m_pendingCaps->setVisible(pending.has_value());
    m_waiting->setVisible(!pending);
    if (pending)
        m_pendingCaps->setCombo(*pending);
    const auto problem = m_capture.problem();
    const QString text = problem.value_or(Texts::recorderInstruction.toString());
    m_message->setText(text);
    m_message->setAccessibleName(text);
    m_recordingFace->setAccessibleDescription(text);
    setColor(m_message, problem ? Brand::peach : Brand::dim);
}

// Asking for the state it already has does nothing and emits nothing. A request to record while
// the control is hidden is dropped the same way, so a caller cannot assume that recording began
// without checking.
void ShortcutRecorderField::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    if (!recording) {
        stop();
        return;
    }
    // Only a control on screen captures: nothing else would end the capture.
    if (!isVisible())
        return;
    m_recording = true;
    start();
    Q_EMIT isRecordingChanged(true);
}

void ShortcutRecorderField::start()
{
    if (m_capture.isCapturing())
        return;
    m_capture.start();
    // A modifier already down at this point is not counted. Its release clears a bit that was
    // never set, and ShortcutCapture sees no gesture in it.
    m_heldBits = 0;
    if (!m_suspension)
        m_suspension = HotkeyManager::suspendForRecording();
    // Installed on the application, the filter sees events meant for any of its windows, not just
    // for this control.
    qApp->installEventFilter(this);
    updateRecordingFace();
    // Hiding the idle face takes the focus from the chip that was clicked, so the recording face
    // is shown and focused only after that.
    m_idle->hide();
    m_recordingFace->show();
    // The keyboard is the recording's: a screen reader hears where it went, and the ring shows it.
    m_recordingFace->setFocus(Qt::OtherFocusReason);
}

// Ends a recording however it came about, and does no harm when none is running. It does not move
// the keyboard; callers that want it back on a chip call returnKeyboard() afterwards, once the
// idle face is showing.
void ShortcutRecorderField::stop()
{
    qApp->removeEventFilter(this);
    m_capture = ShortcutCapture {};
    m_heldBits = 0;
    m_suspension.reset();
    m_recordingFace->hide();
    m_idle->show();
    if (m_recording) {
        // Cleared before the signal, so a listener that calls setRecording(false) in response
        // returns at once.
        m_recording = false;
        Q_EMIT isRecordingChanged(false);
    }
}

// Carries out the capture's answer to one event. A save can end with this object deleted, so
// callers must not touch any member after it returns.
void ShortcutRecorderField::apply(const ShortcutCapture::Outcome &outcome)
{
    switch (outcome.kind) {
    case ShortcutCapture::Outcome::none:
        updateRecordingFace();
        return;
    case ShortcutCapture::Outcome::save: {
        // The shortcuts come back before the new one is written, so that its registration
        // finds the grabs as they will stay.
        m_suspension.reset();
        // Writing the shortcut runs the owner's code, which may delete this control. The guard
        // notices that before a member is used again.
        const QPointer<ShortcutRecorderField> self(this);
        m_combo.set(outcome.combo);
        if (!self)
            return;
        stop();
        // Has to come before returnKeyboard(true), which looks for the checked chip: without it
        // the old shortcut's chip would still be the checked one.
        refresh();
        returnKeyboard(true);
        return;
    }
    case ShortcutCapture::Outcome::stop:
        stop();
        returnKeyboard(false);
        return;
    }
}

void ShortcutRecorderField::returnKeyboard(bool saved)
{
    // The recording took the keyboard from everything: it comes back here, so that the next Tab
    // goes on from the recorder rather than from the top of the window. A new shortcut's chip
    // takes it; a recording given up gives it back to the chip that started it.
    PresetChip *target = m_custom;
    if (saved) {
        for (PresetChip *chip : std::as_const(m_chips)) {
            if (chip->isChecked()) {
                target = chip;
                break;
            }
        }
    }
    // A listener to isRecordingChanged may have hidden the control by now; a chip that is not
    // visible is left alone.
    if (target->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

// Returning true stops an event at its first receiver, so one press is counted once and no widget
// acts on it. Moves, wheel turns and everything else not named here go on as usual.
bool ShortcutRecorderField::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_capture.isCapturing())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken here, so no shortcut of any window runs.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    // The second of two quick presses arrives as a double click in place of a press, so it is
    // handled as one.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        return handleMouse(static_cast<QMouseEvent *>(event));
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool ShortcutRecorderField::handleKey(QKeyEvent *event)
{
    // Holding a key can repeat its release as well as its press. Let through, the first repeated
    // release would save the shortcut while the key is still down.
    if (event->isAutoRepeat())
        return true;
    const bool pressed = event->type() == QEvent::KeyPress;
    // Modifier keys are known by the physical key, whatever it produces: right Alt stays Right
    // Alt where it types AltGr.
    if (const std::optional<NativeKeys::ModifierKey> row = NativeKeys::modifierKey(event->nativeScanCode())) {
        // Sets or clears just this key's bit. With two modifiers down, letting one go leaves the
        // other's bit, and only the last release reports 0, which ends the gesture in
        // modifiersChanged().
        m_heldBits = pressed ? (m_heldBits | row->deviceBit) : (m_heldBits & ~row->deviceBit);
        apply(m_capture.modifiersChanged(m_heldBits));
        return true;
    }
    std::optional<quint16> code;
    // Escape goes by what the key means, not by where it sits, so a remapped Escape still ends the
    // recording. Other keys go by their native codes.
    if (event->key() == Qt::Key_Escape)
        code = ShortcutCapture::escapeKeyCode;
    else
        code = NativeKeys::keyCode(event->nativeScanCode(), event->nativeVirtualKey());
    if (!code) {
        qCDebug(Logger::hotkeys, "Recorder: a key with no stored code (native scan code %u) was ignored",
            event->nativeScanCode());
        // Swallowed even so: while recording, no key may act on the window behind.
        return true;
    }
    apply(pressed ? m_capture.keyDown(*code, flagsOf(event->modifiers())) : m_capture.keyUp(*code));
    return true;
}

bool ShortcutRecorderField::handleMouse(QMouseEvent *event)
{
    // Left clicks pass through so that Cancel and the rest of the window still work, which also
    // means the left button cannot be recorded here.
    if (event->button() == Qt::LeftButton)
        return false;
    const std::optional<int> button = NativeKeys::button(event->button());
    // A button without a number is not part of the capture and goes on to its widget.
    if (!button)
        return false;
    if (event->type() == QEvent::MouseButtonRelease)
        apply(m_capture.mouseUp(*button));
    else
        apply(m_capture.mouseDown(*button, flagsOf(event->modifiers())));
    return true;
}

void ShortcutRecorderField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Launchers may have started or quit since the control was last shown.
    m_clashCheckedFor.reset();
    updateClash();
}

void ShortcutRecorderField::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Once hidden, the control offers no Cancel, while its filter would still swallow each key
    // press in the application. The keyboard is not handed back, as no chip is visible to take it.
    if (m_recording || m_capture.isCapturing())
        stop();
}
