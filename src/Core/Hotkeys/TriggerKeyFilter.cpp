/*
 * Installs an application-wide event filter that swallows key presses, releases and shortcut
 * overrides of modifier keys belonging to the trigger shortcuts. The manager's state and shortcuts
 * are read anew for each key event, so a change takes effect at once. The manager is held by
 * reference and must outlive the filter.
 */
#include "Core/Hotkeys/TriggerKeyFilter.h"

#include "Core/Hotkeys/HotkeyManager.h"
#include "Platform/NativeKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

TriggerKeyFilter::TriggerKeyFilter(const HotkeyManager &hotkeys, QObject *parent)
    : QObject(parent)
    , m_hotkeys(hotkeys)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TriggerKeyFilter::~TriggerKeyFilter()
{
    // At shutdown the application object may already be gone; instance() is then null.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool TriggerKeyFilter::isTriggerKey(const QList<KeyCombo> &combos, unsigned scanCode)
{
    const std::optional<NativeKeys::ModifierKey> row = NativeKeys::modifierKey(scanCode);
    // Keys other than modifiers are not held back, so the main key of a combo still passes.
    if (!row)
        return false;
    for (const KeyCombo &combo : combos) {
        switch (combo.kind().kindCase) {
        case KeyCombo::Kind::soloModifier:
            if (combo.keyCode == row->keyCode)
                return true;
            break;
        case KeyCombo::Kind::modifierSet:
            if (combo.modifiers & row->deviceBit)
                return true;
            break;
        case KeyCombo::Kind::key:
        case KeyCombo::Kind::mouseButton:
            if (combo.modifiers & row->genericFlag)
                return true;
            break;
        }
    }
    return false;
}

bool TriggerKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // False lets the event travel on; true, below, ends its delivery.
    if (!m_hotkeys.isRegistered() || HotkeyManager::isSuspendedForRecording())
        return false;
    return isTriggerKey(m_hotkeys.combos(), static_cast<QKeyEvent *>(event)->nativeScanCode());
}
