/*
 * Keeps the menu item enabled in step with the updater, starts a check on a click and passes each
 * finished check, whoever started it, to the callback.
 */
#include "Features/Updates/CheckForUpdatesCommand.h"

CheckForUpdatesCommand::CheckForUpdatesCommand(AppUpdater &updater, Present present, QObject *parent)
    : QAction(u"Check for Updates…"_qs, parent)
{
    setObjectName(u"checkForUpdates"_qs);
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this,
        [this, &updater] { setEnabled(updater.canCheckForUpdates()); });
    connect(this, &QAction::triggered, &updater, [&updater] {
        // Asked again, since readiness may have changed by now.
        if (updater.canCheckForUpdates())
            updater.checkForUpdates();
    });
    connect(&updater, &AppUpdater::checkFinished, this, [present = std::move(present)](const UpdateCheck &result) {
        if (present)
            present(result);
    });
}
