#pragma once

#include "Foundation/KeyCombo.h"

#include <QList>
#include <QObject>

class HotkeyManager;

// Keeps the keys of the trigger shortcuts away from Tavro's own windows while the shortcuts are
// listening. The desktop reports a held modifier key to the focused window as well; a lone Alt
// press and release there opens the window's menu bar for keyboard navigation and takes the focus
// from the text the user is dictating into. The shortcut recorder sees every key: while it
// captures, nothing is held back.
class TriggerKeyFilter final : public QObject
{
    Q_OBJECT
public:
    // Filters the events of the whole application for as long as it lives.
    explicit TriggerKeyFilter(const HotkeyManager &hotkeys, QObject *parent = nullptr);
    ~TriggerKeyFilter() override;

    // Whether the modifier key of native scan code `scanCode` belongs to one of `combos`: the
    // key of a lone-modifier shortcut, a key of a modifier set, or a key giving one of the
    // modifiers of a key combo or mouse button.
    static bool isTriggerKey(const QList<KeyCombo> &combos, unsigned scanCode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const HotkeyManager &m_hotkeys;
};
