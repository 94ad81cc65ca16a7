// Gallery entries of the Home screen: empty, idle with a week of dictations, listening,
// processing, word for word, a voice, a search that finds nothing, the collection tile at the
// start and at the end; and the consent question in the banner stack.

#include "Gallery.h"
#include "SampleSessions.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/History/HomeTiles.h"
#include "Features/History/HomeView.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/HelpImproveBanner.h"
#include "Models/Account.h"
#include "Models/DefaultPersonas.h"
#include "Models/DictationSession.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "support/AppStateRig.h"

#include <QLineEdit>

using namespace Gallery;

namespace {

// A fixed zone keeps days and hours in the pictures the same on machines set to other zones.
const QTimeZone kZone("Europe/Berlin");
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The defaults describe the idle screen, and an entry names just what differs. Designated
// initialisers must follow the order of declaration, so moving a field can break the entries
// below.
struct Options
{
    DictationState dictation = DictationState::idle();
    bool sessions = true;
    bool raw = false;
    bool voice = false;
    qint64 wordsAllTime = 4821;
    QStringList unlocked { u"original"_qs, u"night-owl"_qs };
    QString search;
    QLocale locale = kEnglish;
    int width = 1100;
};

// A QObject, so that it can be handed to the finished widget and deleted with it. Members are
// destroyed in reverse order: the account store goes before the rig whose clock it points to. The
// state and context pointers refer to objects obtained from the rig.
struct Scene final : QObject
{
    AppStateRig app;
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    AppRouter router;
    std::unique_ptr<AccountStore> accounts;
};

// Builds the screen from the bottom up: clock, state and store, then history and account, then
// voice, mode and dictation state, and the view last, so it is constructed over data that is
// already complete.
QWidget *home(const Options &options)
{
    auto *scene = new Scene;
    const Calendar calendar(kZone, Qt::Monday);
    // The clock is set before the state is made, so nothing starts from another time.
    scene->app.clock.setNow(calendar.date(2026, 3, 12, 16, 20));
    scene->state = &scene->app.make();
    scene->context = &scene->app.openStore();
    ModelContext &context = *scene->context;
    const QDateTime now = scene->app.clock.now();
    if (options.sessions) {
        for (const SampleSession &sample : sampleSessions) {
            const QDate day = QDate(2026, 3, 12).addDays(-sample.daysAgo);
            const QString text = QString::fromUtf8(sample.text);
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(),
                calendar.date(day.year(), day.month(), day.day(), sample.hour, 5), text, text, std::nullopt,
                OutputMode::clean, std::nullopt,
                sample.app ? std::optional<QString>(QString::fromUtf8(sample.app)) : std::nullopt, 6.0, std::nullopt,
                std::nullopt));
        }
    }
    // The weekly count is a fixed 312, not a sum over the samples, and 0 without sessions. The
    // week starts on Monday, so for Thursday 12 March 2026 it begins on 9 March.
    auto account
        = std::make_shared<Account>(std::nullopt, options.sessions ? 312 : 0, calendar.startOfWeek(now), now, now);
    account->setWordsAllTime(options.wordsAllTime);
    account->setStreakDays(options.sessions ? 6 : 0);
    account->setLastDictationDay(calendar.startOfDay(now));
    account->setSpecialsUnlocked(options.unlocked);
    context.insert(account);
    context.save();
    scene->accounts = std::make_unique<AccountStore>(
        AccountStore::Environment { &scene->app.clock, [calendar] { return calendar; } });
    // Attached after the account is inserted and saved, so the store it attaches to already holds
    // that account.
    scene->accounts->attach(context);

    if (options.voice) {
        // Takes the third built-in voice by position, so reordering the defaults changes the
        // picture. It is put in the store before it is chosen.
        const std::shared_ptr<Persona> executive = DefaultPersonas::all(scene->app.clock).at(2);
        context.insert(executive);
        scene->state->chooseVoice(executive);
    } else {
        scene->state->chooseVoice(nullptr);
    }
    // Set after the voice, so an entry asking for both ends in raw mode whatever choosing a voice
    // does to the mode.
    if (options.raw)
        scene->state->updateOutputMode(OutputMode::raw);
    scene->state->display().setState(options.dictation);

    HomeEnvironment environment;
    environment.clock = &scene->app.clock;
    environment.calendar = [calendar] { return calendar; };
    environment.locale = options.locale;
    auto *view = new HomeView(*scene->state, scene->router, context, *scene->accounts, environment);
    view->setFixedSize(options.width, 660);
    // The text goes into the finished view's own field, as if typed there; an empty search leaves
    // the field untouched.
    if (!options.search.isEmpty())
        view->recentTile()->searchField()->setText(options.search);
    // The scene goes after the screen that stands on it.
    auto *host = backdrop(Brand::paper, view, 0);
    // Qt deletes children in the order they were added. The backdrop has already adopted the view,
    // so the view goes first, while the state, router and stores it refers to still exist.
    scene->setParent(host);
    return host;
}

// Makes everything else ready, so that banners about permissions or the shortcut do not join the
// consent question.
QWidget *consentStack()
{
    auto *scene = new Scene;
    scene->app.microphone.opens = true;
    scene->app.speechModel.installed = true;
    scene->app.accessibility.trusted = true;
    scene->state = &scene->app.make();
    // The checks read the doubles set above, so they come after those flags and before the stack
    // is built.
    scene->state->permissions().checkMicrophonePermission();
    scene->state->permissions().checkSpeechRecognitionPermission();
    scene->state->permissions().checkAccessibilityPermission();
    scene->state->hotkeyManager().registerShortcuts();
    scene->state->setHasCompletedOnboarding(true);
    // The scene is captured as a pointer, which holds because the host owns both and deletes the
    // stack first.
    auto *stack = new BannerStack(*scene->state, [scene](QWidget *parent) {
        return new HelpImproveBanner(
            scene->router, scene->app.defaults, scene->app.analytics, HelpImproveBanner::CrashReports {}, parent);
    });
    stack->setFixedWidth(1000);
    auto *host = backdrop(Brand::paper, stack, 0);
    scene->setParent(host);
    return host;
}

const Registrar registrar([] {
    // Turning sessions off also sets the week's words and the streak to 0; the all-time count and
    // the unlocked characters are separate and must be cleared here too.
    add(u"home"_qs, u"empty"_qs, [] { return home(Options { .sessions = false, .wordsAllTime = 0, .unlocked = {} }); });
    add(u"home"_qs, u"idle"_qs, [] { return home(Options {}); });
    // Every figure in the locale's own digits.
    add(u"home"_qs, u"arabic"_qs,
        [] { return home(Options { .wordsAllTime = 1'234'567, .locale = QLocale(QLocale::Arabic, QLocale::Egypt) }); });
    add(u"home"_qs, u"listening"_qs, [] { return home(Options { .dictation = DictationState::listening() }); });
    add(u"home"_qs, u"processing"_qs, [] { return home(Options { .dictation = DictationState::processing() }); });
    // Has a voice chosen as well, to show word for word mode while a voice is set.
    add(u"home"_qs, u"word-for-word"_qs, [] { return home(Options { .raw = true, .voice = true }); });
    add(u"home"_qs, u"voice"_qs, [] { return home(Options { .voice = true }); });
    add(u"home"_qs, u"no-results"_qs, [] { return home(Options { .search = u"zebra crossing"_qs }); });
    // A query as long as a dictation, at the smallest window: two lines of it, and the search
    // field and Clear search where they belong.
    add(u"home"_qs, u"no-results-long"_qs, [] {
        QString query;
        // The phrase is 49 characters with its trailing space: twelve copies give 588, still under
        // 600, so a thirteenth is added and the query ends at 637.
        while (query.size() < 600)
            query += u"the quarterly budget review for the north office "_qs;
        return home(Options { .search = query, .width = 960 });
    });
    // A new user's figures at the smallest window: each whole or ending in "…".
    add(u"home"_qs, u"smallest-new-user"_qs,
        [] { return home(Options { .sessions = false, .wordsAllTime = 12, .unlocked = {}, .width = 960 }); });
    add(u"home"_qs, u"mascot-fresh"_qs,
        [] { return home(Options { .sessions = false, .wordsAllTime = 0, .unlocked = {} }); });
    // A character whose name takes two lines in the tile.
    add(u"home"_qs, u"mascot-two-lines"_qs, [] { return home(Options { .wordsAllTime = 1'300 }); });
    add(u"home"_qs, u"mascot-last"_qs, [] { return home(Options { .wordsAllTime = 1'084'000 }); });
    // Passed as the function itself, since it takes no options; like the entries above, it runs
    // when the gallery asks for the widget.
    add(u"banners"_qs, u"consent"_qs, consentStack);
});

} // namespace
