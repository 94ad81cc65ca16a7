#pragma once

#include "App/AppRouter.h"
#include "Features/Settings/SettingsView.h"
#include "Services/Usage/UsageStore.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"

#include <QList>

#include <memory>
#include <optional>

// A settings view over the doubles: the application state of AppStateRig with a store in memory,
// the account client and the allowance against the backend double (signed out until signIn()),
// a router of its own, running processes in memory, a crash-report switch that records what it
// was told, and a tray that exists unless told otherwise.
struct SettingsRig
{
    SettingsRig();

    AppStateRig app;
    SignedInBackend backend;
    std::unique_ptr<UsageStore> usage;
    AppRouter router;
    FakeRunningProcesses processes;
    std::optional<QString> crashReportAddress;
    QList<bool> crashReportCalls;
    bool trayAvailable = true;
    QString appVersion = QStringLiteral("1.0");
    QString buildNumber = QStringLiteral("1");
    int accountOpened = 0;

    AuthClient &auth() const { return *backend.auth; }
    // The client signed in as amy, or out; call before make().
    AuthClient &signIn();
    // The client of a build that names no account service; call before make().
    AuthClient &withoutBackend();
    // Makes the application state (and its store, in memory unless `onDisk`) from the settings
    // as they are now.
    AppState &make(bool onDisk = false);
    // Adds `count` dictations to the store and saves.
    void addSessions(int count);
    SettingsView::Environment environment();
    // A view (owned by the caller) opened on `section`; make() first.
    SettingsView *view(SettingsSection section = SettingsSection::shortcuts, bool openAccountByRouter = true);
};
