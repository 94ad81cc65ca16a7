#include "Features/MainWindow/MainWindowScreens.h"

#include "App/TavroApp.h"
#include "Features/Collection/CollectionView.h"
#include "Features/History/SessionDetailView.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Platform/SleepMonitor.h"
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
                &SleepMonitor::system(), &SessionDates::current, parent);
        };
    }
    screens.collection = [&app](QWidget *parent) {
        return new CollectionView(
            app.appState(), ShareCardButtons::Environment::system(), ReduceMotion::isOn(), parent);
    };
    return screens;
}
