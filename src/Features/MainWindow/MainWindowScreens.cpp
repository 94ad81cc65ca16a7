/*
 * Assembles the set of factories from which the main window makes its screens, either as named
 * placeholders or as the real views. A real factory holds a reference to the application and
 * reaches for its services only when it is called, so assembling the set makes no screen. Screens
 * that need the store go through overStore, which hands them the model context or puts a notice in
 * their place. The application must outlive the returned set.
 */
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
#include "Platform/Clipboard.h"
#include "Platform/SleepMonitor.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ReduceMotion.h"

#include <QVBoxLayout>

MainWindowScreens::Factory MainWindowScreens::placeholder(const QString &name)
{
    // The name is captured by value, since the factory is called after this function has returned.
    return [name](QWidget *parent) { return new PlaceholderView(name, parent); };
}

MainWindowScreens MainWindowScreens::placeholders()
{
    // The factories not assigned below stay empty, and whoever uses the set has to test them
    // before calling.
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

QWidget *MainWindowScreens::storeUnavailable(QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 40, 40, 40);
    // The stretches above and below share the spare height equally, which keeps the text in the
    // middle.
    layout->addStretch();
    auto *text = BrandLabel::wrapping(
        QStringLiteral("Tavro can't show this because it couldn't open your history. Quit Tavro and open it again."),
        15, BrandFont::semibold, 0, Brand::muted, view);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch();
    return view;
}

namespace {

// A factory of a screen over the application's store, which is looked up when the screen is made
// (the start-up opens it after the window's content is built).
MainWindowScreens::Factory overStore(TavroApp &app, std::function<QWidget *(ModelContext &, QWidget *)> make)
{
    // The context is asked for on each call, so a screen made before the store opened shows the
    // notice, and the next one made after it gets the store. The notice doesn't replace itself.
    // Testing for null here lets `make` take a reference.
    return [&app, make = std::move(make)](QWidget *parent) {
        ModelContext *context = app.appState().modelContext();
        return context ? make(*context, parent) : MainWindowScreens::storeUnavailable(parent);
    };
}

} // namespace

// The screens of the running application: every one of them real, never a stand-in.
MainWindowScreens MainWindowScreens::forApplication(TavroApp &app, UserIdentity identity)
{
    MainWindowScreens screens;
    // The rewriter is a function rather than the service itself, so the detail view gets whichever
    // composition service the application state holds at the time it asks. Failed saves are handed
    // to the application state to report.
    screens.sessionDetail = overStore(app, [&app](ModelContext &context, QWidget *parent) {
        return new SessionDetailView(
            context, app.router(), [&app](const StoreError &error) { app.appState().reportSaveFailure(error); },
            SessionDetailActions {
                .rewriter = [&app] { return app.appState().compositionService(); }, .clipboard = &Clipboard::system() },
            &SleepMonitor::system(), &SessionDates::current, parent);
    });
    // The identity is copied into the factory because the parameter is gone by the time the screen
    // is made.
    screens.account = overStore(app, [&app, identity](ModelContext &context, QWidget *parent) {
        return new AccountView(
            app.accountStore(), app.authClient(), app.usage(), context, parent, app.clock(), identity);
    });
    screens.privacy = overStore(app, [&app](ModelContext &context, QWidget *parent) {
        return new PrivacyView(app.router(), app.authClient(), context, app.defaults(), parent);
    });
    screens.home = overStore(app, [&app](ModelContext &context, QWidget *parent) {
        // Only the clock and the sleep monitor are set here; the other fields, if any, keep their
        // defaults. Both are passed as pointers to objects the screen doesn't own.
        HomeEnvironment environment;
        environment.clock = &app.clock();
        environment.sleep = &SleepMonitor::system();
        return new HomeView(app.appState(), app.router(), context, app.accountStore(), environment, parent);
    });
    screens.dictionary = overStore(app, [&app](ModelContext &context, QWidget *parent) {
        return new DictionaryView(
            context, [&app](const StoreError &error) { app.appState().reportSaveFailure(error); }, parent);
    });
    screens.voices = overStore(app, [&app](ModelContext &context, QWidget *parent) {
        return new VoicesView(app.appState(), app.authClient(), app.defaults(), context, app.clock(), parent);
    });
    // Not wrapped in overStore: the settings are made even when there is no model context, so they
    // stay reachable when the history can't be opened.
    screens.settings = [&app](QWidget *parent) {
        return new SettingsView(SettingsView::environment(app, app.router()), SettingsSection::shortcuts, parent);
    };
    // The question is whether to send the counts: a build that names no account service has
    // nowhere to send them, so it does not ask (the privacy settings keep them on this computer).
    if (app.authClient().isConfigured()) {
        // The condition above is tested once, while the set is assembled, and not on each call of
        // the factory. An account service configured later brings the banner only when the set is
        // assembled again, as happens when the window builds its main screen anew.
        screens.helpImproveBanner = [&app](QWidget *parent) {
            return new HelpImproveBanner(app.router(), app.defaults(), UsageAnalytics::shared(),
                HelpImproveBanner::CrashReports::system(app.defaults()), parent);
        };
    }
    // Also made without the store. Reduced motion and the account service are read each time the
    // screen is made, so a change to either shows on the next visit to the tab, not on the screen
    // already open.
    screens.collection = [&app](QWidget *parent) {
        return new CollectionView(app.appState(), ShareCardButtons::Environment::system(), ReduceMotion::isOn(),
            app.authClient().isConfigured(), parent);
    };
    return screens;
}
