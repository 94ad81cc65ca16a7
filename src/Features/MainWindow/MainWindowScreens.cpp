#include "Features/MainWindow/MainWindowScreens.h"

#include "App/TavroApp.h"
#include "Features/About/PrivacyView.h"
#include "Features/Account/AccountView.h"
#include "Features/Collection/CollectionView.h"
#include "Features/Dictionary/DictionaryView.h"
#include "Features/History/HomeView.h"
#include "Features/History/SessionDetailView.h"
#include "Features/MainWindow/HelpImproveBanner.h"
#include "Features/Personas/VoicesView.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Features/Settings/SettingsView.h"
#include "Platform/SleepMonitor.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Utilities/ReduceMotion.h"

MainWindowScreens::Factory MainWindowScreens::placeholder(const QString &name)
{
    return [name](QWidget *parent) { return new PlaceholderView(name, parent); };
}

MainWindowScreens MainWindowScreens::placeholders()
{
    MainWindowScreens screens;
    screens.home = placeholder(QStringLiteral("HomeView"));
    screens.sessionDetail = placeholder(QStringLiteral("SessionDetailView"));
    screens.voices = placeholder(QStringLiteral("VoicesView"));
    screens.dictionary = placeholder(QStringLiteral("DictionaryView"));
    screens.collection = placeholder(QStringLiteral("CollectionView"));
    screens.privacy = placeholder(QStringLiteral("PrivacyView"));
    screens.settings = placeholder(QStringLiteral("SettingsView"));
    screens.account = placeholder(QStringLiteral("AccountView"));
    return screens;
}

// One line per screen: a screen that is built replaces its placeholder here, made from the
// application's objects (app.appState(), app.router(), app.sharedModelContainer(), ...).
MainWindowScreens MainWindowScreens::forApplication(TavroApp &app)
{
    MainWindowScreens screens = placeholders();
    if (ModelContext *context = app.appState().modelContext()) {
        screens.sessionDetail = [&app, context](QWidget *parent) {
            return new SessionDetailView(
                *context, app.router(), [&app](const StoreError &error) { app.appState().reportSaveFailure(error); },
                SessionDetailActions { .rewriter = [&app] { return app.appState().compositionService(); } },
                &SleepMonitor::system(), &SessionDates::current, parent);
        };
        screens.account = [&app, context](QWidget *parent) {
            return new AccountView(app.accountStore(), app.authClient(), app.usage(), *context, parent, app.clock());
        };
        screens.privacy = [&app, context](QWidget *parent) {
            return new PrivacyView(app.router(), app.authClient(), *context, app.defaults(), parent);
        };
        screens.home = [&app, context](QWidget *parent) {
            HomeEnvironment environment;
            environment.clock = &app.clock();
            environment.sleep = &SleepMonitor::system();
            return new HomeView(app.appState(), app.router(), *context, app.accountStore(), environment, parent);
        };
        screens.dictionary = [&app, context](QWidget *parent) {
            return new DictionaryView(
                *context, [&app](const StoreError &error) { app.appState().reportSaveFailure(error); }, parent);
        };
        screens.voices = [&app, context](QWidget *parent) {
            return new VoicesView(app.appState(), app.authClient(), app.defaults(), *context, app.clock(), parent);
        };
    }
    screens.settings = [&app](QWidget *parent) {
        return new SettingsView(SettingsView::environment(app, app.router()), SettingsSection::shortcuts, parent);
    };
    screens.helpImproveBanner = [&app](QWidget *parent) {
        return new HelpImproveBanner(app.router(), app.defaults(), UsageAnalytics::shared(),
            HelpImproveBanner::CrashReports::system(app.defaults()), parent);
    };
    screens.collection = [&app](QWidget *parent) {
        return new CollectionView(
            app.appState(), ShareCardButtons::Environment::system(), ReduceMotion::isOn(), parent);
    };
    return screens;
}
