#pragma once

#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/Settings/ShortcutCapture.h"
#include "Foundation/KeyCombo.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BrandLabel;
class KeyCapRow;
class PillButton;
class PresetChip;
class RunningProcesses;

// The control that picks a trigger shortcut: idle, it shows the current shortcut as key caps,
// a row of preset chips and a "Custom…" chip, and under them a hint (or a warning when something
// else also takes Alt+Space); recording, it captures the next key with modifiers, F-key,
// right-side modifier key, set of modifier keys or mouse button the user performs, and saves
// it when the user lets go.
//
// While it records, every global shortcut is suspended and the whole application's keys and
// extra mouse buttons go to it: Return, Escape and menu shortcuts do nothing else, and left
// clicks still work. It writes only through the binding it is given; storing and registering
// the shortcut is the caller's business.
class ShortcutRecorderField final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)
public:
    // The shortcut being edited: read when the face is drawn, written by a chip or a capture.
    // Nothing (none) means no shortcut is set.
    struct Binding
    {
        std::function<std::optional<KeyCombo>()> get;
        std::function<void(const std::optional<KeyCombo> &)> set;
    };

    // A shortcut that is always set (the main shortcut): no none chip, the default hint, and a
    // written none is ignored.
    ShortcutRecorderField(std::function<KeyCombo()> get, std::function<void(const KeyCombo &)> set,
        HotkeyManager &hotkeys, RunningProcesses &processes, const QList<KeyCombo> &presets = keyboardPresets(),
        QWidget *parent = nullptr);
    // Everything given: with `noneLabel`, a first chip of that title clears the shortcut.
    ShortcutRecorderField(Binding combo, HotkeyManager &hotkeys, RunningProcesses &processes,
        const QList<KeyCombo> &presets, const std::optional<QString> &noneLabel, const QString &hint,
        QWidget *parent = nullptr);
    ~ShortcutRecorderField() override;

    // Right Alt alone, Right Alt + Right Super, Alt+Space. (fn alone is not offered: it never
    // reaches the desktop.)
    static QList<KeyCombo> keyboardPresets();
    // The middle, back and forward mouse buttons.
    static QList<KeyCombo> mousePresets();
    static QString defaultHint();

    std::optional<KeyCombo> combo() const;
    bool isPreset() const;
    // Who else takes Alt+Space when that is the shortcut: a running launcher by name, or "Your
    // desktop" when the desktop refused the grab. Worked out when the shortcut or the
    // registration changes and when the control is shown, never while drawing.
    std::optional<QString> clashingApp() const { return m_clashingApp; }

    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);

    // Which shortcut it sets ("main shortcut"), where one window shows more than one recorder:
    // assistive technology reads it in the custom chip's name, so that the two are told apart.
    void setShortcutName(const QString &name);

    // What the faces show now, for tests and the gallery.
    std::optional<KeyCombo> pendingCombo() const { return m_capture.pendingCombo(); }
    std::optional<QString> problem() const { return m_capture.problem(); }
    QList<PresetChip *> chips() const { return m_chips; }
    PresetChip *customChip() const { return m_custom; }
    PillButton *cancelButton() const { return m_cancel; }
    QString messageText() const;
    QString belowChipsText() const;

public Q_SLOTS:
    // Reads the binding again and redraws (the shortcut may have changed elsewhere).
    void refresh();

Q_SIGNALS:
    void isRecordingChanged(bool recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void start();
    void stop();
    void apply(const ShortcutCapture::Outcome &outcome);
    // After a recording the user ended: the keyboard to the new shortcut's chip when `saved`,
    // else (Escape, Cancel) to the custom chip.
    void returnKeyboard(bool saved);
    bool handleKey(QKeyEvent *event);
    bool handleMouse(QMouseEvent *event);
    void updateClash();
    void updateIdleFace();
    void updateRecordingFace();

    Binding m_combo;
    HotkeyManager &m_hotkeys;
    RunningProcesses &m_processes;
    QList<KeyCombo> m_presets;
    std::optional<QString> m_noneLabel;
    QString m_hint;
    QString m_shortcutName;

    bool m_recording = false;
    ShortcutCapture m_capture;
    std::optional<HotkeyManager::RecordingSuspension> m_suspension;
    quint64 m_heldBits = 0;
    std::optional<QString> m_clashingApp;
    std::optional<KeyCombo> m_clashCheckedFor;
    std::optional<QString> m_launcherName;

    QWidget *m_idle = nullptr;
    KeyCapRow *m_currentCaps = nullptr;
    BrandLabel *m_notSet = nullptr;
    QList<PresetChip *> m_chips; // the none chip (if any), the presets, the custom chip
    PresetChip *m_none = nullptr;
    PresetChip *m_custom = nullptr;
    QWidget *m_clashRow = nullptr;
    BrandLabel *m_clashText = nullptr;
    BrandLabel *m_hintText = nullptr;

    QWidget *m_recordingFace = nullptr;
    KeyCapRow *m_pendingCaps = nullptr;
    BrandLabel *m_waiting = nullptr;
    BrandLabel *m_message = nullptr;
    PillButton *m_cancel = nullptr;
};
