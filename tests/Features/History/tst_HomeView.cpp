/*
 * Drives the Home screen's widgets and compares what they show, and where a click or a key leads,
 * against a store, an account and a clock that the tests control. Each test builds its own Home,
 * which fills the store before it creates and shows the view, so sessions do not carry over
 * between tests. Changes go in through the state, a save of the store or the account keeper, and
 * come out as texts, the router's tab and selected session, or recorded hero actions. A search
 * finishes later than the query is set, so settle() belongs between the two.
 */
#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/ProgressBar.h"
#include "Features/History/HomeTiles.h"
#include "Features/History/HomeView.h"
#include "Models/Account.h"
#include "Models/DefaultPersonas.h"
#include "Models/DictationSession.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/KeyCap.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"
#include "support/AppStateRig.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "Utilities/OverlayText.h"
#include "support/CollectionCharacters.h"

// QTest's data tables carry their columns as QVariant, so types used with addColumn and QFETCH
// need a metatype. The macro has to stand at global scope, before the first use of the type as a
// column.
Q_DECLARE_METATYPE(HomeFigures::HeroAction)
Q_DECLARE_METATYPE(Milestone::Character)

namespace {

// A named zone rather than the machine's own, so days and weeks begin at the same instants
// wherever the tests run.
const QTimeZone kBerlin("Europe/Berlin");
// Fixes how figures are written, such as the comma in "10,000", whatever locale the machine has.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// A Home screen over an AppState on doubles, an in-memory store and its own account keeper,
// on a fake clock in Berlin. The hero's calls are recorded instead of run.
struct Home
{
    // With no arguments the store holds no sessions but does hold an account, so the figures start
    // from zero words. Passing false for `account` leaves the account keeper unattached, which is
    // how the strip's state without an account is reached.
    explicit Home(int sessions = 0, bool account = true, const QLocale &locale = kEnglish)
    {
        // A Thursday afternoon. With Monday as the first day, the week began on 9 March, so
        // sessions a few minutes or hours old fall on the same day and in the same week. The clock
        // is set before anything that may read it is built.
        rig.clock.setNow(calendar.date(2026, 3, 12, 16, 20));
        state = &rig.make();
        context = &rig.openStore();
        // Sessions lie ten minutes apart and the highest number is the newest: with 3 sessions,
        // note 0 is 30 minutes old and note 2 is 10 minutes old. Tests that expect the last note
        // on top depend on this.
        for (int i = 0; i < sessions; ++i)
            addSession(u"note %1 about the budget"_qs.arg(i), rig.clock.now().addSecs(-600LL * (sessions - i)));
        if (account) {
            const QDateTime now = rig.clock.now();
            context->insert(std::make_shared<Account>(std::nullopt, 0, calendar.startOfWeek(now), now, now));
        }
        // One save for the sessions and the account together, before the account keeper attaches
        // and the view first reads the store.
        context->save();
        accounts
            = std::make_unique<AccountStore>(AccountStore::Environment { &rig.clock, [this] { return calendar; } });
        if (account)
            accounts->attach(*context);
        // The callbacks capture `this`, so a Home has to stay where it was built for as long as
        // its view and account keeper live.
        HomeEnvironment environment;
        environment.clock = &rig.clock;
        environment.calendar = [this] { return calendar; };
        environment.locale = locale;
        environment.dictate = [this](HomeFigures::HeroAction action) { calls.append(action); };
        view = std::make_unique<HomeView>(*state, router, *context, *accounts, environment);
        view->resize(1100, 700);
        view->show();
        // Lets the pending layout and show events run, so tests can measure widgets as soon as the
        // constructor returns.
        QCoreApplication::processEvents();
    }
    // Inserts without saving, so a caller can add several sessions and then save once; the tests
    // read the screen only after that save.
    std::shared_ptr<DictationSession> addSession(const QString &text, const QDateTime &at)
    {
        // The same text is passed for both transcripts, so a row reads the same whichever one it
        // is taken from. "Mail" returns in the accessible text of a row that keyboard() expects.
        auto session = std::make_shared<DictationSession>(QUuid::createUuid(), at, text, text, std::nullopt,
            OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt);
        context->insert(session);
        return session;
    }
    HomeRecentTile &recent() { return *view->recentTile(); }
    // Waits for the recent tile's search to settle.
    void settle()
    {
        // Polls with the event loop running, which lets the search deliver its result, and fails
        // after 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!view->sessions()->isSearching(), 5000);
        // One more round of events, so that layout changes caused by the results are in place
        // before anything is measured or clicked.
        QCoreApplication::processEvents();
    }
    QStringList rowTexts()
    {
        // Reads the tile's row model, which holds just the rows that fit its height, so with many
        // sessions this is the top of the list and not the whole store.
        QStringList texts;
        for (int row = 0; row < recent().rowModel()->rowCount(); ++row)
            texts << recent().rowModel()->index(row).data(SessionListModel::CleanTextRole).toString();
        return texts;
    }

    Calendar calendar { kBerlin, Qt::Monday };
    AppStateRig rig;
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    AppRouter router;
    std::unique_ptr<AccountStore> accounts;
    QList<HomeFigures::HeroAction> calls;
    // Declared last so that it is destroyed first: the view was built with references to the
    // state, router, store and account keeper above, and its callbacks use the calendar and the
    // list of calls.
    std::unique_ptr<HomeView> view;
};

} // namespace

// QtTest runs the private slots as tests and pairs a test with the slot of the same name ending in
// _data, so the two have to be renamed together.
class TestHomeView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tileWidths_data();
    void tileWidths();
    void heroFollowsTheStateAndReadsItAtTheClick_data();
    void heroFollowsTheStateAndReadsItAtTheClick();
    void heroFollowsTheSettings();
    void voiceTileOpensVoices();
    void mascotTileOpensTheCollection();
    void mascotTitlesFit_data();
    void mascotTitlesFit();
    void statisticsFollowTheAccountAndTheDay();
    void recentRowsFitTheHeight_data();
    void recentRowsFitTheHeight();
    void recentSearchAndItsStates();
    void openingSessions();
    void emptyState();
    void keyboard();
    void figuresAreWrittenInOneDigitSystem_data();
    void figuresAreWrittenInOneDigitSystem();
};

void TestHomeView::tileWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("960") << 960;
    QTest::newRow("1400") << 1400;
}

// The three top tiles share the width left after 60 pixels of spacing, two margins of 18 and two
// gaps of 12, in parts of 1.15, 1.25 and 0.85, which add up to 3.25. At 960 the unit is 900 /
// 3.25, about 276.9, which gives about 318, 346 and 235 pixels.
void TestHomeView::tileWidths()
{
    QFETCH(int, width);
    Home home(3);
    home.view->resize(width, 720);
    QCoreApplication::processEvents();
    const qreal u = (width - 60) / 3.25;
    QCOMPARE(HomeView::unit(width), u);
    // Widgets have whole-pixel widths while the shares are fractions, so the widths are compared
    // with a small tolerance.
    QVERIFY(qAbs(home.view->hero()->width() - 1.15 * u) <= 1);
    QVERIFY(qAbs(home.view->tavryTile()->width() - 1.25 * u) <= 1.5);
    QVERIFY(qAbs(home.view->voiceTile()->width() - 0.85 * u) <= 1);
    QCOMPARE(home.view->hero()->height(), 250);
    QCOMPARE(home.view->tavryTile()->height(), 250);
    QCOMPARE(home.view->statsStrip()->height(), 92);
    QCOMPARE(home.view->hero()->mapTo(home.view.get(), QPoint()).x(), 18);
    const QWidget *voice = home.view->voiceTile();
    // x plus width is the first pixel past the tile, so the right margin is exactly 18, like the
    // left one.
    QCOMPARE(voice->mapTo(home.view.get(), QPoint()).x() + voice->width(), width - 18);
    // Only the recent tile takes the rest of the height.
    QCOMPARE(home.view->recentTile()->geometry().bottom() + 1, 720 - 18);
    // The top tiles, a gap, the strip and another gap put it at 366. With its bottom edge at 702,
    // it has 336 pixels of the 720.
    QCOMPARE(home.view->recentTile()->y(), 250 + 12 + 92 + 12);
    // Each figure of the strip and its caption whole on one line, never cut by its cell: a new
    // account's "under a minute" included, which takes more than an equal share of the width.
    for (const BrandLabel *label : home.view->statsStrip()->findChildren<BrandLabel *>()) {
        // shownText() is what is drawn after any shortening, so equality with text() rules out a
        // cut. The advance check then makes sure that the full text also fits inside the label.
        const QString shown = label->shownText();
        QCOMPARE(shown, label->text());
        QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width(),
            qPrintable(u"\"%1\" in %2 px"_qs.arg(shown).arg(label->contentsRect().width())));
    }
}

void TestHomeView::heroFollowsTheStateAndReadsItAtTheClick_data()
{
    // An index into the `states` array of the test, so the rows here and that array have to keep
    // the same order.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<HomeFigures::HeroAction>("action");
    QTest::newRow("idle") << 0 << u"Start Dictating"_qs << true << HomeFigures::HeroAction::start;
    QTest::newRow("listening") << 1 << u"Stop & Insert"_qs << true << HomeFigures::HeroAction::stop;
    QTest::newRow("processing") << 2 << u"Writing…"_qs << false << HomeFigures::HeroAction::cancelIfStalled;
    QTest::newRow("inserted") << 3 << u"Start Dictating"_qs << true << HomeFigures::HeroAction::start;
    QTest::newRow("error") << 4 << u"Start Dictating"_qs << true << HomeFigures::HeroAction::start;
}

void TestHomeView::heroFollowsTheStateAndReadsItAtTheClick()
{
    QFETCH(int, state);
    const DictationState states[] = { DictationState::idle(), DictationState::listening(), DictationState::processing(),
        DictationState::inserted(), DictationState::error(u"Mic busy"_qs) };
    Home home;
    PillButton *button = home.view->hero()->button();
    // No events are processed before the button is read: the hero has to follow the state change
    // at once.
    home.state->display().setState(states[state]);
    QTEST(button->text(), "title");
    QTEST(button->accessibleName(), "title");
    QTEST(button->isEnabled(), "enabled");
    QCOMPARE(button->symbol(), state == 1 ? u"stop.fill"_qs : u"mic.fill"_qs);
    // A disabled button swallows mouse clicks, so in the processing row dictate() is called
    // directly to reach the same decision.
    if (button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        home.view->dictate(); // a click that arrived as the state turned
    QCOMPARE(home.calls.size(), 1);
    QTEST(home.calls.constFirst(), "action");

    // The click reads the state at that moment, not the one drawn.
    home.calls.clear();
    {
        // With the AppState's signals blocked, the state moves to processing without the screen
        // hearing of it from there. In the idle row, for example, start was the action a moment
        // ago, yet dictate() must now give cancelIfStalled. The scope ends the block before that
        // call.
        const QSignalBlocker quiet(home.state);
        home.state->display().setState(DictationState::processing());
    }
    home.view->dictate();
    QCOMPARE(home.calls, QList<HomeFigures::HeroAction> { HomeFigures::HeroAction::cancelIfStalled });
}

void TestHomeView::heroFollowsTheSettings()
{
    Home home;
    HomeHero &hero = *home.view->hero();
    QCOMPARE(hero.hint()->text(), u"Hold to talk, release to insert"_qs);
    QCOMPARE(hero.button()->toolTip(),
        u"Dictate here. With no text field to type into, the text is copied to your clipboard."_qs);
    home.state->setHandsFreeMode(true);
    QCOMPARE(hero.hint()->text(), u"Press to start, press again to stop"_qs);
    // Keeps the default key and changes the modifiers, so the caps have to be rebuilt. The
    // expected count and last cap come from the combo itself, which keeps the wording of the caps
    // out of this test.
    const KeyCombo combo(KeyCombo::defaultShortcut().keyCode, KeyCombo::controlFlag | KeyCombo::shiftFlag);
    home.state->hotkeyManager().updateCombo(combo);
    QStringList caps;
    for (KeyCap *cap : hero.keyCaps()->caps())
        caps << cap->label();
    QCOMPARE(caps.size(), combo.keycapParts().size());
    QCOMPARE(caps.last(), combo.keycapParts().last());
}

void TestHomeView::voiceTileOpensVoices()
{
    Home home;
    HomeVoiceTile &tile = *home.view->voiceTile();
    // No persona chosen is a state of its own with its own title, not an empty tile.
    home.state->chooseVoice(nullptr);
    QCOMPARE(tile.button()->accessibleName(), u"Active voice: Just tidy up. Opens Voices."_qs);
    QCOMPARE(tile.title()->text(), u"Just tidy up"_qs);
    // Relies on the third default persona being Executive; reordering the defaults breaks the
    // names expected below.
    const std::shared_ptr<Persona> executive = DefaultPersonas::all(home.rig.clock).at(2);
    home.context->insert(executive);
    home.state->chooseVoice(executive);
    QCOMPARE(tile.title()->text(), u"Executive"_qs);
    QCOMPARE(tile.tile()->background(), executive->accentColor());
    QCOMPARE(tile.button()->accessibleName(), u"Active voice: Executive. Opens Voices."_qs);
    // An edited voice shows its new name after the save.
    executive->setName(u"Boardroom"_qs);
    home.context->save();
    QCOMPARE(tile.title()->text(), u"Boardroom"_qs);
    // Raw output takes precedence over the chosen voice: the persona is still selected, but the
    // tile announces word for word.
    home.state->updateOutputMode(OutputMode::raw);
    QCOMPARE(tile.button()->accessibleName(), u"Active voice: Word for word. Opens Voices."_qs);
    QCOMPARE(tile.subtitle()->text(), u"Exactly what you said"_qs);
    QCOMPARE(tile.button()->toolTip(), u"Change voice"_qs);

    // Gives the router a selection first, so the last check shows that opening Voices clears it
    // and does not pass merely because nothing was selected.
    home.router.setSelectedSessionID(QUuid::createUuid());
    QTest::mouseClick(tile.button(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(home.router.tab(), AppRouter::Tab::voices);
    QVERIFY(!home.router.selectedSessionID());
}

void TestHomeView::mascotTileOpensTheCollection()
{
    Home home;
    HomeTavryTile &tile = *home.view->tavryTile();
    QCOMPARE(tile.count()->text(), u"0 of 66"_qs);
    QCOMPARE(tile.title()->text(), u"Your first Tavry"_qs);
    QVERIFY(!tile.art()->unlocked());
    QCOMPARE(tile.remaining()->text(), u"12 words to the next"_qs);
    QVERIFY(!tile.progress()->isHidden());

    // A recorded dictation advances it at once.
    home.accounts->recordWords(12, home.rig.clock.now(), home.calendar);
    QCOMPARE(tile.title()->text(), u"The Haiku Poet"_qs);
    QVERIFY(tile.art()->unlocked());
    QCOMPARE(tile.count()->text(), u"1 of 66"_qs);
    QCOMPARE(tile.remaining()->text(), u"38 words to the next"_qs);
    QVERIFY(tile.button()->accessibleName().contains(u"The Haiku Poet"_qs));
    QCOMPARE(tile.button()->toolTip(), u"Open your Tavries Collection"_qs);

    // Sets the total directly instead of recording words, then saves so the tile reads it. At this
    // total there is no next one to count towards, so both the bar and the words under it go away.
    home.accounts->account()->setWordsAllTime(1'084'000);
    home.context->save();
    QVERIFY(tile.progress()->isHidden());
    QVERIFY(tile.remaining()->isHidden());

    // Anywhere on the tile, the artwork included.
    const QPoint onArt = tile.art()->mapTo(tile.button(), tile.art()->rect().center());
    // The event goes straight to the button at the middle of the artwork, so this checks that the
    // button takes a click there and not just near its edge.
    QTest::mouseClick(tile.button(), Qt::LeftButton, {}, onArt);
    QCOMPARE(home.router.tab(), AppRouter::Tab::collection);
}

void TestHomeView::mascotTitlesFit_data()
{
    QTest::addColumn<Milestone::Character>("character");
    // One row for each character, named by its id, so a failure says which title does not fit.
    for (const Milestone::Character &character : everyCollectionCharacter())
        QTest::newRow(qPrintable(character.id)) << character;
}

void TestHomeView::mascotTitlesFit()
{
    QFETCH(Milestone::Character, character);
    Home home;
    HomeTavryTile &tile = *home.view->tavryTile();
    // Fills the tile directly with an unlocked character and fixed figures, so a title can be
    // tested without recording the words that would unlock it. The progress is partial, which
    // keeps the bar and the words under it visible for the checks below.
    tile.show({ character, true, character.name, 12, 0.4, 1234 }, kEnglish);
    QCoreApplication::processEvents();
    OverlayText *title = tile.title();
    const auto placeOf
        = [&tile](const QWidget *widget) { return QRect(widget->mapTo(&tile, QPoint()), widget->size()); };
    // The title has the height of its lines: nothing is clipped above or below.
    QVERIFY2(title->height() >= title->heightForWidth(title->width()),
        qPrintable(u"%1 < %2"_qs.arg(title->height()).arg(title->heightForWidth(title->width()))));
    // Two lines at most; cut only once it has shrunk to 80 %.
    const QStringList lines = title->shownLines();
    QVERIFY(lines.size() <= 2);
    // The lines joined by spaces equal the name when it was merely wrapped. A difference means
    // that text was cut, and then both lines must be in use and the font already at its smallest,
    // 16 pixels.
    if (lines.join(u' ') != character.name.simplified()) {
        QCOMPARE(lines.size(), 2);
        QCOMPARE(title->shownFont().pixelSize(), 16);
    }
    // The title, the bar and the words under it are apart from each other and inside the tile.
    const QList<QWidget *> rows { title, tile.progress(), tile.remaining() };
    // QRect::bottom() is the last row of pixels inside the rectangle, so a strictly greater top
    // means no overlap, while touching is still allowed. The height check comes first so that a
    // collapsed widget cannot pass as one that fits.
    for (int i = 0; i < rows.size(); ++i) {
        const QRect place = placeOf(rows[i]);
        QVERIFY(place.height() > 0);
        QVERIFY(QRect(QPoint(), tile.size()).contains(place));
        if (i > 0)
            QVERIFY2(
                place.top() > placeOf(rows[i - 1]).bottom(), qPrintable(u"row %1 overlaps the one above"_qs.arg(i)));
    }
    // The words under the bar may wrap too, so their height is compared with what their text needs
    // at this width.
    QVERIFY(tile.remaining()->height() >= tile.remaining()->heightForWidth(tile.remaining()->width()));
}

void TestHomeView::statisticsFollowTheAccountAndTheDay()
{
    {
        // Its own scope, so this Home is gone before the one with an account is built.
        Home home(0, false);
        const QList<std::pair<QString, QString>> none {
            { u"0"_qs, u"words this week"_qs },
            { u"under a minute"_qs, u"typing saved"_qs },
            { u"0"_qs, u"keystrokes saved"_qs },
            { u"0"_qs, u"words all time"_qs },
            { u"0"_qs, u"days in a row"_qs },
        };
        QCOMPARE(home.view->statsStrip()->cells(), none);
    }
    Home home;
    // Two sources are filled with different amounts on purpose: the session holds 3 words, the
    // account gets 10,000. The strip's word counts must come from the account and the chart from
    // the stored sessions, so a mix-up shows at once.
    home.addSession(u"one two three"_qs, home.rig.clock.now().addSecs(-60));
    home.context->save();
    home.accounts->recordWords(10'000, home.rig.clock.now(), home.calendar);
    QList<std::pair<QString, QString>> cells = home.view->statsStrip()->cells();
    QCOMPARE(cells.at(0).first, u"10,000"_qs);
    QCOMPARE(cells.at(1).first, u"3h 3m"_qs);
    QCOMPARE(cells.at(2).first, u"60k"_qs);
    QCOMPARE(cells.at(3).first, u"10,000"_qs);
    QCOMPARE(cells.at(4), std::make_pair(u"1"_qs, u"day streak"_qs));
    QCOMPARE(home.view->statsStrip()->chart()->days().constLast().words, 3);
    QCOMPARE(home.view->statsStrip()->chart()->accessibleName(), u"Words per day this week"_qs);
    // The point has to lie over the day that holds the three words; a change to the chart's size
    // or bars may mean moving it.
    QCOMPARE(home.view->statsStrip()->chart()->toolTipAt(QPoint(118, 20)), u"3 words"_qs);

    // Eight quiet days later, read at midnight, on waking or after a change of time zone: this
    // week's words and the streak read 0, the chart has moved on; all time stays.
    home.rig.clock.setNow(home.rig.clock.now().addDays(8));
    home.view->refreshAll();
    cells = home.view->statsStrip()->cells();
    QCOMPARE(cells.at(0).first, u"0"_qs);
    QCOMPARE(cells.at(3).first, u"10,000"_qs);
    QCOMPARE(cells.at(4), std::make_pair(u"0"_qs, u"days in a row"_qs));
    QCOMPARE(home.view->statsStrip()->chart()->days().constLast().words, 0);
}

void TestHomeView::recentRowsFitTheHeight_data()
{
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("height"); // the room the screen leaves the rows
    QTest::addColumn<int>("shown"); // the rows' height: never below two rows, where Home scrolls
    QTest::addColumn<int>("rows");
    // 136 pixels hold two rows, so a row takes 68. At 300 there is room for 300 / 68, about 4.4,
    // so 4 whole rows, or just 2 when no more are stored. At 40 the rows keep their 136.
    for (const int sessions : { 2, 10 }) {
        QTest::addRow("%d sessions, 40", sessions) << sessions << 40 << 136 << 2;
        QTest::addRow("%d sessions, 136", sessions) << sessions << 136 << 136 << 2;
        QTest::addRow("%d sessions, 300", sessions) << sessions << 300 << 300 << std::min(sessions, 4);
    }
}

void TestHomeView::recentRowsFitTheHeight()
{
    QFETCH(int, sessions);
    QFETCH(int, height);
    Home home(sessions);
    HomeRecentTile &tile = home.recent();
    QWidget *page = tile.rows()->parentWidget();
    // What the tile needs around its rows, such as the header. It is measured rather than written
    // down, so the test survives a change to that part.
    const int extra = tile.height() - page->height();
    // The view's height without the tile, plus the tile's surroundings, plus the wanted room for
    // rows. This works because the recent tile alone takes up changes in height.
    home.view->resize(1100, home.view->height() - tile.height() + extra + height);
    QCoreApplication::processEvents();
    QTEST(page->height(), "shown");
    // The cast is needed because QTEST compares with the column's type, which is int.
    QTEST(int(tile.rowModel()->rowCount()), "rows");
    // The newest first.
    QCOMPARE(home.rowTexts().constFirst(), u"note %1 about the budget"_qs.arg(sessions - 1));
    // The prompt counts the stored sessions, not the visible rows: 10 even where 4 fit.
    QCOMPARE(tile.searchField()->lineEdit()->placeholderText(), u"Search %1 sessions"_qs.arg(sessions));
}

void TestHomeView::recentSearchAndItsStates()
{
    Home home(7);
    HomeRecentTile &tile = home.recent();
    QCOMPARE(tile.searchField()->lineEdit()->placeholderText(), u"Search 7 sessions"_qs);
    QCOMPARE(tile.body(), HomeRecentTile::Body::rows);

    // Typed key by key into the line edit, as a user would; of notes 0 to 6 exactly one matches.
    QTest::keyClicks(tile.searchField()->lineEdit(), u"note 3"_qs);
    home.settle();
    QCOMPARE(home.rowTexts(), QStringList { u"note 3 about the budget"_qs });
    // The prompt counts every session, also while a search is on.
    QCOMPARE(tile.searchField()->lineEdit()->placeholderText(), u"Search 7 sessions"_qs);

    tile.searchField()->setText(u" Zebra "_qs);
    home.settle();
    QCOMPARE(tile.body(), HomeRecentTile::Body::noResults);
    // The message quotes the query as it was typed, with its outer spaces.
    QCOMPARE(tile.noResultsLabel()->text(), u"No results for \" Zebra \""_qs);
    QVERIFY(tile.searchField()->isVisible());
    // A query as long as a dictation (dictated or pasted into the field) takes two lines at most:
    // the screen keeps its width, and the field and "Clear search" stay on it.
    QString longQuery;
    // Adds 15 characters at a time, so it stops after 40 rounds at exactly 600.
    while (longQuery.size() < 600)
        longQuery += u"zebra crossing "_qs;
    tile.searchField()->setText(longQuery);
    home.settle();
    QCOMPARE(tile.body(), HomeRecentTile::Body::noResults);
    QVERIFY(tile.noResultsLabel()->shownLines().size() <= 2);
    // A label that asked for the full width of its text would raise the screen's minimum width and
    // push the window wider. 960 is also the narrowest width that tileWidths() lays out.
    QVERIFY2(
        home.view->minimumSizeHint().width() <= 960, qPrintable(QString::number(home.view->minimumSizeHint().width())));
    for (const QWidget *part :
        { static_cast<QWidget *>(tile.searchField()), static_cast<QWidget *>(tile.clearSearch()) }) {
        const QRect place(part->mapTo(home.view.get(), QPoint()), part->size());
        QVERIFY2(home.view->rect().contains(place), part->metaObject()->className());
    }
    tile.searchField()->setText(u" Zebra "_qs);
    home.settle();
    QTest::mouseClick(tile.clearSearch(), Qt::LeftButton);
    home.settle();
    QCOMPARE(tile.searchField()->text(), QString());
    QCOMPARE(tile.body(), HomeRecentTile::Body::rows);

    // Spaces only list everything.
    tile.searchField()->setText(u"   "_qs);
    home.settle();
    QCOMPARE(tile.body(), HomeRecentTile::Body::rows);
    QCOMPARE(home.rowTexts().constFirst(), u"note 6 about the budget"_qs);

    // One session: the prompt's singular; a new dictation shows at the top at once.
    tile.searchField()->setText(QString());
    // Dated now, ten minutes after the newest of the others, so it has to come first.
    home.addSession(u"fresh words"_qs, home.rig.clock.now());
    home.context->save();
    home.settle();
    QCOMPARE(home.rowTexts().constFirst(), u"fresh words"_qs);
    QCOMPARE(tile.searchField()->lineEdit()->placeholderText(), u"Search 8 sessions"_qs);
    Home one(1);
    QCOMPARE(one.recent().searchField()->lineEdit()->placeholderText(), u"Search 1 session"_qs);
}

void TestHomeView::openingSessions()
{
    Home home(5);
    HomeRecentTile &tile = home.recent();
    const QModelIndex third = tile.rowModel()->index(2);
    // The id is read before the click, so the expected value does not depend on what the click
    // does to the list.
    const QUuid thirdId = third.data(SessionListModel::SessionIdRole).toUuid();
    // An item view takes mouse events on its viewport, and visualRect() is in the viewport's
    // coordinates, so the two fit together. The third row has to be in the visible part of the
    // list.
    QTest::mouseClick(tile.rows()->viewport(), Qt::LeftButton, {}, tile.rows()->visualRect(third).center());
    QCOMPARE(home.router.tab(), AppRouter::Tab::history);
    QCOMPARE(home.router.selectedSessionID(), thirdId);

    // "All sessions" during a search opens the newest of all, not the newest match.
    home.router.setSelectedSessionID(std::nullopt);
    // Taken before the search, because afterwards row 0 is the best match, note 1, while the
    // newest session is note 4.
    const QUuid newest = tile.rowModel()->index(0).data(SessionListModel::SessionIdRole).toUuid();
    tile.searchField()->setText(u"note 1"_qs);
    home.settle();
    QTest::mouseClick(tile.allSessions(), Qt::LeftButton);
    QCOMPARE(home.router.selectedSessionID(), newest);

    // A row opened from another tab goes to History.
    home.router.go(AppRouter::Tab::voices);
    home.view->openSession(thirdId);
    QCOMPARE(home.router.tab(), AppRouter::Tab::history);
    QCOMPARE(home.router.selectedSessionID(), thirdId);
}

void TestHomeView::emptyState()
{
    Home home;
    HomeRecentTile &tile = home.recent();
    QCOMPARE(tile.body(), HomeRecentTile::Body::empty);
    QVERIFY(!tile.searchField()->isVisible());
    QVERIFY(!tile.allSessions()->isVisible());
    // The expected hint is built from the current shortcut, so a different default does not break
    // it.
    const QString shortcut = home.state->hotkeyManager().currentCombo().displayString();
    QCOMPARE(tile.emptyHint()->text(),
        u"Click into any text field in any app, hold "_qs + shortcut
            + u", and talk. Your dictations will show up here."_qs);
    // Hands-free mode turns "hold" into "press", and the hint has to follow without a new session
    // or a refresh.
    home.state->setHandsFreeMode(true);
    QVERIFY(tile.emptyHint()->text().startsWith(u"Click into any text field in any app, press "_qs));
    // "All sessions" with nothing stored does nothing.
    home.view->openNewest();
    QVERIFY(!home.router.selectedSessionID());
    // The first dictation brings the rows.
    home.addSession(u"first"_qs, home.rig.clock.now());
    // No settle() here: the switch from the empty state to the rows has to happen with the save
    // itself.
    home.context->save();
    QCOMPARE(tile.body(), HomeRecentTile::Body::rows);
    QVERIFY(tile.searchField()->isVisible());
}

void TestHomeView::keyboard()
{
    Home home(3);
    home.view->activateWindow();
    // Every control takes Tab focus and has a name.
    QList<QWidget *> controls { home.view->hero()->button(), home.view->tavryTile()->button(),
        home.view->voiceTile()->button(), home.recent().allSessions(), home.recent().searchField()->lineEdit(),
        home.recent().rows() };
    for (QWidget *control : controls) {
        QVERIFY2(control->focusPolicy() & Qt::TabFocus, qPrintable(control->objectName()));
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
    // A screen reader hears the app's name before the text, so rows with similar words can be told
    // apart.
    QCOMPARE(home.recent().rowModel()->index(0).data(Qt::AccessibleTextRole).toString(),
        u"Mail, note 2 about the budget"_qs);

    // Return is tried on one tile and Space on the other, since both keys have to press a tile
    // button.
    home.view->voiceTile()->button()->setFocus();
    QTest::keyClick(home.view->voiceTile()->button(), Qt::Key_Return);
    QCOMPARE(home.router.tab(), AppRouter::Tab::voices);
    home.view->tavryTile()->button()->setFocus();
    QTest::keyClick(home.view->tavryTile()->button(), Qt::Key_Space);
    QCOMPARE(home.router.tab(), AppRouter::Tab::collection);
    home.router.go(AppRouter::Tab::history);

    HomeRecentList *rows = home.recent().rows();
    rows->setFocus();
    // Return opens the current row, so the second one is chosen to tell it from a default of the
    // first.
    rows->setCurrentIndex(home.recent().rowModel()->index(1));
    QTest::keyClick(rows, Qt::Key_Return);
    QCOMPARE(home.router.selectedSessionID(),
        home.recent().rowModel()->index(1).data(SessionListModel::SessionIdRole).toUuid());

    home.view->hero()->button()->setFocus();
    QTest::keyClick(home.view->hero()->button(), Qt::Key_Return);
    // Exactly one entry also shows that none of the keys sent to the other controls started a
    // dictation.
    QCOMPARE(home.calls, QList<HomeFigures::HeroAction> { HomeFigures::HeroAction::start });
}

void TestHomeView::figuresAreWrittenInOneDigitSystem_data()
{
    QTest::addColumn<QString>("locale");
    // The digit zero of the script that the locale writes in; the other nine follow it in Unicode,
    // which the test uses to recognise the script.
    QTest::addColumn<QChar>("zero");
    QTest::newRow("Arabic") << u"ar_EG"_qs << QChar(0x0660);
    QTest::newRow("Persian") << u"fa_IR"_qs << QChar(0x06F0);
    QTest::newRow("English") << u"en_US"_qs << QChar(u'0');
}

void TestHomeView::figuresAreWrittenInOneDigitSystem()
{
    QFETCH(QString, locale);
    QFETCH(QChar, zero);
    Home home(0, true, QLocale(locale));
    // Every kind of figure: counts, a streak of one, hours and minutes, millions, sessions; the
    // transcripts themselves hold no digits, which would be the user's own.
    for (int i = 0; i < 8; ++i)
        home.addSession(u"a note about the budget"_qs, home.rig.clock.now().addSecs(-600LL * (i + 1)));
    home.context->save();
    // Large enough to bring in millions and long durations, so those ways of writing a figure are
    // read too.
    home.accounts->recordWords(1'234'567, home.rig.clock.now(), home.calendar);
    home.settle();

    QStringList texts;
    // A std::function and not a plain `auto` lambda, because the lambda calls itself by name. It
    // captures by reference, which is fine while it is used inside this function.
    const std::function<void(QAccessibleInterface *)> read = [&](QAccessibleInterface *node) {
        // Stops at hidden nodes with everything below them, so pages of the tile that are not
        // showing do not count.
        if (!node || !node->isValid() || node->state().invisible)
            return;
        for (const QAccessible::Text kind : { QAccessible::Name, QAccessible::Description, QAccessible::Value })
            texts << node->text(kind);
        for (int i = 0; i < node->childCount(); ++i)
            read(node->child(i));
    };
    read(QAccessible::queryAccessibleInterface(home.view.get()));
    // Labels are read directly as well, in case their text is not what the accessibility tree
    // gives. Duplicates do no harm, since the same rule holds for each copy.
    for (const QLabel *label : home.view->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    int figures = 0;
    for (const QString &text : texts) {
        for (const QChar c : text) {
            if (!c.isDigit())
                continue;
            ++figures;
            // Taking a digit's value from its code gives the zero of its script: U+0663 has the
            // value 3 and leads to U+0660, as Arabic expects. A plain "3" leads to U+0030 and
            // fails in that row. The cast is needed because the subtraction yields an int.
            QVERIFY2(QChar(char16_t(c.unicode() - c.digitValue())) == zero, qPrintable(text));
        }
    }
    // Without this, a screen that showed no digits would pass the loop without a single
    // comparison.
    QVERIFY(figures > 0);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestHomeView)
#include "tst_HomeView.moc"
