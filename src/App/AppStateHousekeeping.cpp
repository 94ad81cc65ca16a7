#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/LoginItem.h"

#include <limits>

namespace {

QString boolText(bool value)
{
    return value ? u"true"_qs : u"false"_qs;
}

} // namespace

void AppState::purgeExpiredSessions()
{
    if (!m_modelContext)
        return;
    ModelContext &context = *m_modelContext;

    if (!m_defaults.contains(AppStateKeys::retentionDays)) {
        // A user who already has history keeps all of it; a new user keeps 30 days. Only the
        // user's own store can tell which: a store in memory (the disk could not be used) or a
        // failed count decides nothing, so no later launch purges history nobody chose to purge.
        if (context.isStoredInMemoryOnly())
            return;
        qint64 count = 0;
        try {
            count = context.fetchCount<DictationSession>();
        } catch (const StoreError &error) {
            qCWarning(Logger::persistence, "Could not count sessions to choose the retention: %s",
                qUtf8Printable(error.description()));
            return;
        }
        m_defaults.setValue(AppStateKeys::retentionDays, count > 0 ? 0 : 30);
    }

    const std::optional<QDateTime> cutoff = historyCutoff();
    if (!cutoff)
        return;

    QList<std::shared_ptr<DictationSession>> expired;
    try {
        expired = context.fetch<DictationSession>(key(&DictationSession::timestamp) < *cutoff);
    } catch (const StoreError &) {
        return;
    }
    if (expired.isEmpty())
        return;
    try {
        // A purge that fails leaves nothing waiting: the next purge tries again.
        context.transaction([&] {
            for (const std::shared_ptr<DictationSession> &session : std::as_const(expired))
                context.remove(session);
        });
        qCInfo(Logger::persistence, "Purged %ld expired sessions", long(expired.size()));
    } catch (const StoreError &error) {
        qCCritical(Logger::persistence, "Failed to purge expired sessions: %s", qUtf8Printable(error.description()));
    }
}

std::optional<QDateTime> AppState::historyCutoff() const
{
    const qint64 days = m_defaults.integerValue(AppStateKeys::retentionDays).value_or(0);
    if (days <= 0 || days > std::numeric_limits<int>::max())
        return std::nullopt;
    const QDateTime cutoff = calendar().addingDays(m_clock.now(), -int(days));
    return cutoff.isValid() ? std::optional(cutoff) : std::nullopt;
}

void AppState::startHotkeyListening()
{
    m_permissions->checkMicrophonePermission();
    m_permissions->checkSpeechRecognitionPermission();
    m_permissions->checkAccessibilityPermission();
    if (m_permissions->microphoneGranted())
        m_audioCapture->prepareEngine();
    m_hotkeyManager->registerShortcuts();
    if (m_hotkeyManager->isRegistered()) {
        m_permissions->markAccessibilityGranted();
        return;
    }
    // Only a desktop that gives no global input says anything about the permission; a
    // shortcut that another application holds does not.
    if (m_hotkeyManager->registrationError() == HotkeyError::registrationFailed)
        m_permissions->revokeAccessibilityIfMonitorsFailed();
    if (!m_permissions->accessibilityGranted())
        m_permissions->requestAndPollAccessibility();
}

void AppState::registerAgainIfWanted(bool wasRegistered)
{
    if (wasRegistered || m_accessibility.isTrusted())
        m_hotkeyManager->registerShortcuts();
}

void AppState::storeSecondaryHotkey()
{
    if (const std::optional<KeyCombo> secondary = m_hotkeyManager->secondaryCombo()) {
        m_defaults.setValue(AppStateKeys::secondaryHotkeyKeyCode, int(secondary->keyCode));
        m_defaults.setValue(AppStateKeys::secondaryHotkeyModifiers, qint64(secondary->modifiers));
    } else {
        m_defaults.remove(AppStateKeys::secondaryHotkeyKeyCode);
        m_defaults.remove(AppStateKeys::secondaryHotkeyModifiers);
    }
}

void AppState::updateHotkey(const KeyCombo &combo)
{
    const bool wasRegistered = m_hotkeyManager->isRegistered();
    // The shortcut in force chosen again changes nothing: registering it afresh would end a
    // dictation it is recording, which the user never asked for. One another application held is
    // tried again.
    if (!wasRegistered || combo != m_hotkeyManager->currentCombo()
        || m_hotkeyManager->shortcutsInUse().contains(combo)) {
        m_hotkeyManager->unregister();
        m_hotkeyManager->updateCombo(combo);
        registerAgainIfWanted(wasRegistered);
    }
    m_defaults.setValue(AppStateKeys::hotkeyKeyCode, int(combo.keyCode));
    m_defaults.setValue(AppStateKeys::hotkeyModifiers, qint64(combo.modifiers));
    if (!m_hotkeyManager->secondaryCombo())
        storeSecondaryHotkey();
}

void AppState::updateSecondaryHotkey(const std::optional<KeyCombo> &combo)
{
    const bool wasRegistered = m_hotkeyManager->isRegistered();
    const std::optional<KeyCombo> secondary = combo == m_hotkeyManager->currentCombo() ? std::nullopt : combo;
    if (!wasRegistered || secondary != m_hotkeyManager->secondaryCombo()
        || (secondary && m_hotkeyManager->shortcutsInUse().contains(*secondary))) {
        m_hotkeyManager->unregister();
        m_hotkeyManager->setSecondaryCombo(secondary);
        registerAgainIfWanted(wasRegistered);
    }
    storeSecondaryHotkey();
}

void AppState::updateLaunchAtLogin(bool enabled)
{
    const LoginItem::Status status = m_loginItem.status();
    try {
        if (enabled && status != LoginItem::Status::enabled)
            m_loginItem.registerItem();
        else if (!enabled && status == LoginItem::Status::enabled)
            m_loginItem.unregisterItem();
    } catch (const LoginItem::Error &error) {
        m_defaults.setValue(AppStateKeys::launchAtLogin, !enabled);
        setLaunchAtLoginError(error.localizedDescription());
        qCCritical(Logger::app, "%s: %s", launchAtLoginFailedLog, qUtf8Printable(error.localizedDescription()));
        return;
    }
    m_defaults.setValue(AppStateKeys::launchAtLogin, enabled);
    setLaunchAtLoginError(std::nullopt);
    qCInfo(Logger::app, "%s %s", launchAtLoginLog, qUtf8Printable(boolText(enabled)));
}

void AppState::watchShortcutRegistration()
{
    const QPointer<AppState> self(this);
    m_permissions->setOnAccessibilityGranted([self] {
        if (!self)
            return;
        qCInfo(Logger::hotkeys, "Accessibility granted via polling, registering hotkey");
        self->m_hotkeyManager->registerShortcuts();
    });
    m_hotkeyManager->onRegistered = [self] {
        if (!self)
            return;
        qCInfo(Logger::hotkeys, "Hotkey monitors confirmed, marking accessibility granted");
        self->m_permissions->markAccessibilityGranted();
    };
    // A press made before the shortcut was there is dropped; the user is told rather than left
    // waiting for a dictation that never starts.
    m_hotkeyManager->onHeldAtFirstRegistration = [self] {
        if (self && self->m_display.state().is(DictationState::Kind::idle))
            self->showError(QString::fromUtf8(pressedTooEarlyMessage), true);
    };
}
