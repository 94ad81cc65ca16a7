#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "Models/Logger.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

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

QString AppState::saveFailedNotice(const QString &cause)
{
    if (cause.isEmpty())
        return saveFailedMessage;
    return u"Couldn't save your last change: %1. Tavro will try again with your next change."_qs.arg(cause);
}

void AppState::reportSaveFailure(const StoreError &error)
{
    qCWarning(Logger::persistence, "Save failed: %s", qUtf8Printable(error.description()));
    setStoreRecoveryMessage(saveFailedNotice(error.cause()));
}

void AppState::watchSaves()
{
    connect(&m_defaults, &UserDefaults::writeFailed, this,
        [this](const QString &cause) { setStoreRecoveryMessage(saveFailedNotice(cause)); });
    // What could not be saved gets a last try; what still fails is named, as it is lost now.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_defaults.retrySave())
            qCCritical(Logger::persistence, "Quitting with settings changes that could not be saved");
        if (!m_modelContext || !m_modelContext->hasChanges())
            return;
        try {
            m_modelContext->save();
        } catch (const StoreError &error) {
            qCCritical(Logger::persistence, "Quitting with history or dictionary changes that could not be saved: %s",
                qUtf8Printable(error.description()));
        }
    });
}
