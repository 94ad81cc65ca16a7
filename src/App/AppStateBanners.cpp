/*
 * Works out whether the main window has a banner to show, and words, shows and withdraws the
 * notice about failed saves. A failure is kept separately for the model context and for the
 * settings, and both share one notice, shown as the store recovery message. Changing that message
 * recomputes the banner flag once watchBanners has connected the signals. Settings failures are
 * heard of only after watchSaves has run, which also makes quitting try every unsaved change
 * again.
 */
#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"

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
    // One signal serves every settings key, so other keys are filtered out here.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == AppStateKeys::analyticsDecided)
            updateHasBanners();
    });
    // Set directly, so the starting value is not announced through hasBannersChanged; later
    // changes go through updateHasBanners.
    m_hasBanners = computeHasBanners();
}

bool AppState::computeHasBanners() const
{
    // A notice told in another window is not the main window's.
    if (m_storeRecoveryMessage || noticeIn(nullptr))
        return true;
    // A decision never stored counts as false, so the banner stands from the end of onboarding
    // until true is stored.
    if (m_hasCompletedOnboarding && !m_defaults.boolValue(AppStateKeys::analyticsDecided).value_or(false))
        return true;
    if (m_display.state().is(DictationState::Kind::error))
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
    qCWarning(Logger::persistence, "%s: %s", saveFailedLog, qUtf8Printable(error.description()));
    // Even an empty cause marks the store as failed, since what counts is whether the optional
    // holds a value.
    m_saveFailures.store = error.cause();
    showSaveFailure(error.cause());
    // The context keeps what it could not write and writes it all with its next save, so the
    // next save that succeeds ends the failure.
    if (m_modelContext && !m_saveFailures.storeSaved) {
        // Repeated failures share this one connection; endSaveFailure clears the handle, so a
        // later failure can connect again.
        m_saveFailures.storeSaved
            = connect(m_modelContext, &ModelContext::didSave, this, [this] { endSaveFailure(&SaveFailures::store); });
    }
}

void AppState::showSaveFailure(const QString &cause)
{
    // Remembered so that endSaveFailure can tell this notice from another message in the same
    // place.
    m_saveFailures.notice = saveFailedNotice(cause);
    setStoreRecoveryMessage(m_saveFailures.notice);
}

void AppState::endSaveFailure(std::optional<QString> SaveFailures::*kind)
{
    if (kind == &SaveFailures::store) {
        disconnect(std::exchange(m_saveFailures.storeSaved, {}));
    }
    if (!(m_saveFailures.*kind))
        return;
    (m_saveFailures.*kind).reset();
    // Only the save notice goes: the user may have dismissed it, or another message stands.
    const bool shown = m_storeRecoveryMessage && m_storeRecoveryMessage == m_saveFailures.notice;
    // The ended failure is already reset, so whatever is found here is the other one. If both
    // failed and the store then saves, the settings cause is shown, but only where the save notice
    // still stands: a dismissed one is not brought back.
    if (const std::optional<QString> &other = m_saveFailures.store ? m_saveFailures.store : m_saveFailures.settings) {
        if (shown)
            showSaveFailure(*other);
        return;
    }
    m_saveFailures.notice.reset();
    if (shown)
        setStoreRecoveryMessage(std::nullopt);
}

AppState::UnsavedWork AppState::saveUnsavedWork()
{
    UnsavedWork unsaved;
    if (m_modelContext && m_modelContext->hasChanges()) {
        // Counted before the try: a save that fails leaves the same records waiting.
        const qint64 dictations = m_modelContext->unsavedInsertions<DictationSession>();
        try {
            m_modelContext->save();
        } catch (const StoreError &error) {
            reportSaveFailure(error);
            unsaved.dictations = dictations;
            // Set only when no dictation waits: with 3 new dictations and a changed record,
            // dictations is 3 and this stays false.
            unsaved.otherChanges = m_modelContext->hasChanges() && dictations == 0;
            unsaved.cause = error.cause();
        }
    }
    if (!m_defaults.retrySave()) {
        unsaved.settings = true;
        // The store's cause comes first; the settings cause, recorded by the writeFailed handler,
        // fills in only when that is empty.
        if (unsaved.cause.isEmpty())
            unsaved.cause = m_saveFailures.settings.value_or(QString());
    }
    return unsaved;
}

void AppState::watchSaves()
{
    connect(&m_defaults, &UserDefaults::writeFailed, this, [this](const QString &cause) {
        m_saveFailures.settings = cause;
        showSaveFailure(cause);
    });
    connect(&m_defaults, &UserDefaults::saveRecovered, this, [this] { endSaveFailure(&SaveFailures::settings); });
    // What could not be saved gets a last try; what still fails is named, as it is lost now.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_textInsertion->restorePasteboardNow();
        const UnsavedWork lost = saveUnsavedWork();
        if (lost.settings)
            qCCritical(Logger::persistence, "Quitting with settings changes that could not be saved");
        if (lost.dictations > 0 || lost.otherChanges) {
            qCCritical(Logger::persistence, "Quitting with history or dictionary changes that could not be saved: %s",
                qUtf8Printable(lost.cause.isEmpty() ? u"unknown cause"_qs : lost.cause));
        }
    });
}
