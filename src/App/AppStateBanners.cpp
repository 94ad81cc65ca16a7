#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "Models/Logger.h"
#include "Models/StoreError.h"
#include "Platform/UserDefaults.h"

const QString AppState::saveFailedMessage
    = u"Couldn't save your last change. Tavro will try again with your next change."_qs;

void AppState::watchBanners()
{
    const auto update = [this] { updateHasBanners(); };
    connect(this, &AppState::storeRecoveryMessageChanged, this, update);
    connect(this, &AppState::noticeChanged, this, update);
    connect(this, &AppState::hasCompletedOnboardingChanged, this, update);
    connect(this, &AppState::dictationStateChanged, this, update);
    connect(m_permissions.get(), &PermissionsManager::allPermissionsGrantedChanged, this, update);
    connect(m_hotkeyManager.get(), &HotkeyManager::isRegisteredChanged, this, update);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == AppStateKeys::analyticsDecided)
            updateHasBanners();
    });
    m_hasBanners = computeHasBanners();
}

bool AppState::computeHasBanners() const
{
    if (m_storeRecoveryMessage || m_notice)
        return true;
    if (m_hasCompletedOnboarding && !m_defaults.boolValue(AppStateKeys::analyticsDecided).value_or(false))
        return true;
    if (m_dictationState.is(DictationState::Kind::error))
        return true;
    if (!m_permissions->allPermissionsGranted())
        return true;
    return !m_hotkeyManager->isRegistered();
}

void AppState::updateHasBanners()
{
    assign(m_hasBanners, computeHasBanners(), &AppState::hasBannersChanged);
}

void AppState::reportSaveFailure(const StoreError &error)
{
    qCWarning(Logger::persistence, "Save failed: %s", qUtf8Printable(error.description()));
    setStoreRecoveryMessage(saveFailedMessage);
}
