/*
 * Checks the texts, counts and bar heights of the home screen, which come from plain functions and
 * can be tested without a window. Most tests feed fixed numbers in and compare the resulting text,
 * with many of the rows placed on either side of a limit. The week chart is the exception:
 * HomeWeek reads sessions from an in-memory store, which the tests fill and save before they ask
 * for the days. Locale, time zone and the current time are passed in, so the results do not follow
 * the machine's settings. One test switches the process to a German number format for a moment,
 * using a locale that initTestCase() builds.
 */
#include "Features/History/HomeFigures.h"
#include "Features/History/HomeWeek.h"
#include "Foundation/Calendar.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "Utilities/Brand.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace HomeFigures;

// Qt Test stores column values in a QVariant, so types used in addColumn() and QFETCH, such as the
// state and the action below, must be declared as metatypes.
Q_DECLARE_METATYPE(DictationState)
Q_DECLARE_METATYPE(HomeFigures::HeroAction)
Q_DECLARE_METATYPE(OutputMode)

namespace {

// Fixed, so that the grouping commas in the expected texts do not depend on the machine.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
// A zone with summer time, which gives the calendar tests a day of 23 hours.
const QTimeZone kBerlin("Europe/Berlin");

// Makes a persona in which only the name, the two switches and the colour vary. Of the switches,
// expand chooses between full words and contractions in the subtitle, and emoji adds a note to it.
std::shared_ptr<Persona> voice(const QString &name, bool expand, bool emoji, const QString &colour = u"#7B5EA7"_qs)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(0);
    return std::make_shared<Persona>(QUuid::createUuid(), name, QString(), u"crown"_qs, colour, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, expand, true, emoji, QString(), false, 10, at, at,
        std::nullopt);
}

// An in-memory store for the week chart. add() only inserts; the tests save on their own, as a
// save is what makes HomeWeek read again.
struct Store
{
    Store()
        : container(tavroSchema(), ModelConfiguration::inMemory())
    { }
    ModelContext &context() { return container.mainContext(); }
    void add(const QDateTime &at, const QString &text)
    {
        // The text serves as both the raw and the clean transcript, so the number of words is the
        // same whichever of the two is counted.
        context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), at, text, text, std::nullopt,
            OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    }
    ModelContainer container;
};

} // namespace

class TestHomeFigures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void heroFollowsTheState_data();
    void heroFollowsTheState();
    void heroHint();
    void voiceTile();
    void compactUnderAGermanNumericLocale_data();
    void compactUnderAGermanNumericLocale();
    void typingAndKeystrokesSaved_data();
    void typingAndKeystrokesSaved();
    void streak_data();
    void streak();
    void recentRowsAndPrompt();
    void mascot_data();
    void mascot();
    void weekChart();
    void weekChartCountsByCalendarDay();
    void weekChartIsCachedUntilASave();
    void barHeights();

private:
    // Lives as long as the test object, so the locale built once serves every row of the number
    // format test.
    QTemporaryDir m_locales;
};

void TestHomeFigures::initTestCase()
{
    // A German LC_NUMERIC, built here so the test does not depend on the machine's locales.
    QVERIFY(m_locales.isValid());
    // Needs the localedef tool and its German sources on the machine. execute() gives a negative
    // number when the tool cannot be started, so that fails here as well, and Qt Test then runs
    // none of the tests.
    QCOMPARE(QProcess::execute(u"localedef"_qs,
                 { u"-i"_qs, u"de_DE"_qs, u"-f"_qs, u"UTF-8"_qs, m_locales.filePath(u"de_DE.UTF-8"_qs) }),
        0);
}

void TestHomeFigures::heroFollowsTheState_data()
{
    QTest::addColumn<DictationState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<HeroAction>("action");
    // Only listening changes the symbol, and only processing disables the button. Inserted and
    // error lead back to the same button as idle, so a failed dictation can be followed by a new
    // one at once.
    QTest::newRow("idle") << DictationState::idle() << u"mic.fill"_qs << u"Start Dictating"_qs << true
                          << HeroAction::start;
    QTest::newRow("listening") << DictationState::listening() << u"stop.fill"_qs << u"Stop & Insert"_qs << true
                               << HeroAction::stop;
    QTest::newRow("processing") << DictationState::processing() << u"mic.fill"_qs << u"Writing…"_qs << false
                                << HeroAction::cancelIfStalled;
    QTest::newRow("inserted") << DictationState::inserted() << u"mic.fill"_qs << u"Start Dictating"_qs << true
                              << HeroAction::start;
    QTest::newRow("error") << DictationState::error(u"No speech"_qs) << u"mic.fill"_qs << u"Start Dictating"_qs << true
                           << HeroAction::start;
}

void TestHomeFigures::heroFollowsTheState()
{
    QFETCH(DictationState, state);
    const HeroButton button = heroButton(state);
    // QTEST compares with the column of that name in the current row, so a failure names the row.
    QTEST(button.symbol, "symbol");
    QTEST(button.title, "title");
    QTEST(button.enabled, "enabled");
    QTEST(button.action, "action");
}

void TestHomeFigures::heroHint()
{
    // The test slot has the same name as the function it checks and would hide it inside the
    // class, hence the namespace in front. The same goes for voiceTile() below.
    QCOMPARE(HomeFigures::heroHint(false), u"Hold to talk, release to insert"_qs);
    QCOMPARE(HomeFigures::heroHint(true), u"Press to start, press again to stop"_qs);
}

void TestHomeFigures::voiceTile()
{
    const auto plain = voice(u"Executive"_qs, false, false);
    const auto both = voice(u"Casual"_qs, true, true);
    // "#12" has too few digits for a colour, so this voice must fall back to the default orange at
    // the end of the test.
    const auto badColour = voice(u"Odd"_qs, false, false, u"#12"_qs);

    // Raw output ignores the voice.
    const VoiceTile raw = HomeFigures::voiceTile(OutputMode::raw, plain.get());
    QCOMPARE(raw, (VoiceTile { u"Word for word"_qs, u"Exactly what you said"_qs, u"text.quote"_qs, Brand::ink }));
    QCOMPARE(voiceAccessibleLabel(raw), u"Active voice: Word for word. Opens Voices."_qs);

    // A null voice is a valid argument and means that none is chosen.
    const VoiceTile tidy = HomeFigures::voiceTile(OutputMode::clean, nullptr);
    QCOMPARE(
        tidy, (VoiceTile { u"Just tidy up"_qs, u"Tidied, in your own words"_qs, u"text.alignleft"_qs, Brand::navy }));
    QCOMPARE(voiceAccessibleLabel(tidy), u"Active voice: Just tidy up. Opens Voices."_qs);
    // Without a voice, structured output looks just like clean output.
    QCOMPARE(HomeFigures::voiceTile(OutputMode::structured, nullptr), tidy);

    // Structured output with a voice shows the voice, as clean output does.
    const VoiceTile structured = HomeFigures::voiceTile(OutputMode::structured, plain.get());
    // The colour is the voice's own "#7B5EA7", parsed into its three parts 0x7B, 0x5E and 0xA7.
    QCOMPARE(structured,
        (VoiceTile { u"Executive"_qs, u"Contractions (I'm)"_qs, u"crown"_qs, QColor::fromRgb(0x7B, 0x5E, 0xA7) }));
    QCOMPARE(voiceAccessibleLabel(structured), u"Active voice: Executive. Opens Voices."_qs);
    QCOMPARE(HomeFigures::voiceTile(OutputMode::clean, both.get()).subtitle, u"Full words (I am) · emoji"_qs);
    // The two switches work separately: emoji is added after contractions as it is after full
    // words.
    QCOMPARE(subtitle(*voice(u"x"_qs, false, true)), u"Contractions (I'm) · emoji"_qs);
    QCOMPARE(HomeFigures::voiceTile(OutputMode::clean, badColour.get()).colour, Brand::orange);
}

void TestHomeFigures::compactUnderAGermanNumericLocale_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("text");
    // There are three ranges. Below 10,000 the number is written out with a comma; below a million
    // it is cut, not rounded, to whole thousands, so 999,999 gives 999k and not 1000k; from there
    // on it is rounded to one decimal.
    QTest::newRow("9,999") << qint64(9'999) << u"9,999"_qs;
    QTest::newRow("10,000") << qint64(10'000) << u"10k"_qs;
    QTest::newRow("10,999") << qint64(10'999) << u"10k"_qs;
    QTest::newRow("999,999") << qint64(999'999) << u"999k"_qs;
    QTest::newRow("1,000,000") << qint64(1'000'000) << u"1.0M"_qs;
    QTest::newRow("1,049,999") << qint64(1'049'999) << u"1.0M"_qs;
    // 1.05 has no exact binary form and the nearest double lies just above it, so it rounds up to
    // 1.1. 1.25 in the next row is exact, a true half, and goes to the even digit 2.
    QTest::newRow("1,050,000") << qint64(1'050'000) << u"1.1M"_qs;
    QTest::newRow("1,250,000 (an exact half goes to even)") << qint64(1'250'000) << u"1.2M"_qs;
    QTest::newRow("2,345,678") << qint64(2'345'678) << u"2.3M"_qs;
    QTest::newRow("0") << qint64(0) << u"0"_qs;
}

void TestHomeFigures::compactUnderAGermanNumericLocale()
{
    // A German LC_NUMERIC writes a decimal comma through printf; the count must not follow it.
    qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    // setlocale() looks in LOCPATH for the locale, so the variable has to be set by now.
    QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    char printed[16];
    // Proves that the decimal comma is really in force; without this the test would also pass if
    // the locale had no effect.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    QCOMPARE(QByteArray(printed), QByteArray("1,5"));

    QFETCH(qint64, n);
    const QString text = compact(n, kEnglish);
    // The result is already taken, and the locale goes back before the comparison: QTEST leaves
    // the function when it fails, and the later tests would then run with the German format.
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
    QTEST(text, "text");
}

void TestHomeFigures::typingAndKeystrokesSaved_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<QString>("typing");
    QTest::addColumn<QString>("keystrokes");
    // The rows fit words × 11 / 600 minutes, rounded down. 54 words give 0.99 and 55 give 1.008,
    // which is the step to "1m"; 3,272 give 59.99 and 3,273 give 60.005. Full hours drop the
    // minutes, hence "1h" and not "1h 0m".
    QTest::newRow("0") << qint64(0) << u"under a minute"_qs << u"0"_qs;
    QTest::newRow("54") << qint64(54) << u"under a minute"_qs << u"324"_qs;
    QTest::newRow("55") << qint64(55) << u"1m"_qs << u"330"_qs;
    QTest::newRow("1,666") << qint64(1'666) << u"30m"_qs << u"9,996"_qs;
    // 1,667 × 6 is 10,002, just past the limit where the short form begins, while 1,666 × 6 is
    // 9,996 and still written out.
    QTest::newRow("1,667") << qint64(1'667) << u"30m"_qs << u"10k"_qs;
    QTest::newRow("3,272") << qint64(3'272) << u"59m"_qs << u"19k"_qs;
    QTest::newRow("3,273") << qint64(3'273) << u"1h"_qs << u"19k"_qs;
    QTest::newRow("10,000") << qint64(10'000) << u"3h 3m"_qs << u"60k"_qs;
    QTest::newRow("166,667") << qint64(166'667) << u"50h 55m"_qs << u"1.0M"_qs;
    // Past what 32 bits hold: six keystrokes a word still count right.
    QTest::newRow("1,000,000,000") << qint64(1'000'000'000) << u"305555h 33m"_qs << u"6000.0M"_qs;
}

void TestHomeFigures::typingAndKeystrokesSaved()
{
    QFETCH(qint64, words);
    QTEST(typingSaved(words), "typing");
    QTEST(keystrokesSaved(words, kEnglish), "keystrokes");
}

void TestHomeFigures::streak_data()
{
    QTest::addColumn<bool>("hasAccount");
    QTest::addColumn<qint64>("days");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("no account") << false << qint64(0) << u"0"_qs << u"days in a row"_qs;
    QTest::newRow("0") << true << qint64(0) << u"0"_qs << u"days in a row"_qs;
    // One day has its own wording; zero takes the plural, as larger numbers do.
    QTest::newRow("1") << true << qint64(1) << u"1"_qs << u"day streak"_qs;
    QTest::newRow("2") << true << qint64(2) << u"2"_qs << u"days in a row"_qs;
    // Unlike the word counts, the streak is written without a comma.
    QTest::newRow("1000, no grouping") << true << qint64(1000) << u"1000"_qs << u"days in a row"_qs;
}

void TestHomeFigures::streak()
{
    QFETCH(bool, hasAccount);
    QFETCH(qint64, days);
    QTEST(streakValue(days), "value");
    QTEST(streakLabel(hasAccount, days), "label");
}

void TestHomeFigures::recentRowsAndPrompt()
{
    // Space for part of a row does not add a row, but there is one row at the least, even when the
    // space is zero or negative.
    QCOMPARE(recentRowCount(40), 1);
    QCOMPARE(recentRowCount(67), 1);
    QCOMPARE(recentRowCount(136), 2);
    QCOMPARE(recentRowCount(300), 4);
    QCOMPARE(recentRowCount(0), 1);
    QCOMPARE(recentRowCount(-5), 1);
    QCOMPARE(searchPrompt(1), u"Search 1 session"_qs);
    QCOMPARE(searchPrompt(7), u"Search 7 sessions"_qs);
    QCOMPARE(searchPrompt(12345), u"Search 12345 sessions"_qs);
    // The search is quoted with its spaces, as it was typed.
    QCOMPARE(noResultsMessage(u" zebra "_qs), u"No results for \" zebra \""_qs);
    // The flag chooses between "hold" and "press", matching the two hints of heroHint(), and the
    // key's name is put in as given.
    QCOMPARE(emptyHint(false, u"Right Alt"_qs),
        u"Click into any text field in any app, hold Right Alt, and talk. Your dictations will show up here."_qs);
    QCOMPARE(emptyHint(true, u"Right Alt"_qs),
        u"Click into any text field in any app, press Right Alt, and talk. Your dictations will show up here."_qs);
}

void TestHomeFigures::mascot_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<QStringList>("unlocked");
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("artUnlocked");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("remaining"); // empty: no next milestone
    QTest::addColumn<double>("progress");
    // With nothing earned yet the tile shows the first character to come, still locked, under a
    // general title.
    QTest::newRow("fresh") << qint64(0) << QStringList() << u"haiku"_qs << false << u"Your first Tavry"_qs
                           << u"0 of 66"_qs << u"12 words to the next"_qs << 0.0;
    // With the original character unlocked there is something to show at zero words, so the tile
    // takes that one and counts it.
    QTest::newRow("original only") << qint64(0) << QStringList { u"original"_qs } << u"original"_qs << true
                                   << u"Tavry"_qs << u"1 of 66"_qs << u"12 words to the next"_qs << 0.0;
    // A milestone is reached at its exact number. The next one is at 50, so 50 - 12 = 38 words
    // remain, and progress starts again from 0 at the milestone just reached.
    QTest::newRow("exactly 12") << qint64(12) << QStringList() << u"haiku"_qs << true << u"The Haiku Poet"_qs
                                << u"1 of 66"_qs << u"38 words to the next"_qs << 0.0;
    // The count takes known characters once each: original, although listed twice, and the poet
    // earned by words make 2. The unknown identifier is ignored.
    QTest::newRow("unknown identifiers do not count")
        << qint64(12) << QStringList { u"original"_qs, u"from-a-newer-server"_qs, u"original"_qs } << u"haiku"_qs
        << true << u"The Haiku Poet"_qs << u"2 of 66"_qs << u"38 words to the next"_qs << 0.0;
    // Taken from the list itself, so the row follows if the last character is renamed.
    const Milestone last = Milestones::all().constLast();
    QTest::newRow("last milestone") << qint64(1'084'000) << QStringList() << last.character.id << true
                                    << last.character.name << u"45 of 66"_qs << QString() << 0.0;
}

void TestHomeFigures::mascot()
{
    QFETCH(qint64, words);
    QFETCH(QStringList, unlocked);
    QFETCH(QString, remaining);
    const MascotTile tile = mascotTile(words, unlocked);
    QTEST(tile.character.id, "character");
    QTEST(tile.artUnlocked, "artUnlocked");
    QTEST(tile.title, "title");
    QTEST(tile.countText(), "count");
    // After the last milestone both optional values are absent together. The progress of 0.0 in
    // that row is a filler and is not compared.
    if (remaining.isEmpty()) {
        QVERIFY(!tile.remaining);
        QVERIFY(!tile.progress);
    } else {
        QVERIFY(tile.remaining);
        // Reading the optional is allowed here because the line before has checked it; QVERIFY
        // leaves the function if it is empty.
        QCOMPARE(remainingText(*tile.remaining, kEnglish), remaining);
        QTEST(*tile.progress, "progress");
    }
    if (words == 0 && unlocked.contains(u"original"_qs))
        QCOMPARE(tile.character.name, u"Tavry"_qs);
}

void TestHomeFigures::weekChart()
{
    QCOMPARE(remainingText(1234, kEnglish), u"1,234 words to the next"_qs);

    Store store;
    // The week starts on Monday here, yet the chart does not: it shows the seven days that end
    // today.
    const Calendar calendar(kBerlin, Qt::Monday);
    // Thursday 12 March 2026, evening.
    const QDateTime now = calendar.date(2026, 3, 12, 18);
    HomeWeek week(store.context());

    // No sessions: seven empty days, oldest first, today last; two columns may share a letter.
    QList<DayBar> days = week.days(now, calendar, kEnglish);
    QCOMPARE(days.size(), 7);
    QStringList letters;
    for (const DayBar &day : days) {
        letters << day.letter;
        QCOMPARE(day.words, 0);
        QCOMPARE(dayWordsText(day.words, kEnglish), u"0 words"_qs);
    }
    // From Friday the 6th to Thursday the 12th. Saturday and Sunday share a letter, as do Tuesday
    // and Thursday, so a column is told apart by its date and not by its letter.
    QCOMPARE(letters, (QStringList { u"F"_qs, u"S"_qs, u"S"_qs, u"M"_qs, u"T"_qs, u"W"_qs, u"T"_qs }));
    QCOMPARE(days.constLast().id, calendar.date(2026, 3, 12));
    QCOMPARE(days.constFirst().id, calendar.date(2026, 3, 6));
    QVERIFY(days.constLast().isToday);
    QCOMPARE(std::count_if(days.cbegin(), days.cend(), [](const DayBar &d) { return d.isToday; }), 1);
    // The peak is 1 even without any words, so a height worked out as a share of it does not
    // divide by zero.
    QCOMPARE(peakWords(days), 1);
    QCOMPARE(narrowWeekday(calendar.date(2026, 3, 9), calendar, QLocale(QLocale::German)), u"M"_qs);
    QCOMPARE(dayWordsText(1234, kEnglish), u"1,234 words"_qs);
    QCOMPARE(dayWordsText(1, kEnglish), u"1 words"_qs);
}

void TestHomeFigures::weekChartCountsByCalendarDay()
{
    Store store;
    const Calendar calendar(kBerlin, Qt::Monday);
    // Sunday 29 March 2026: the clocks go forward in Berlin; the days still start at midnight.
    const QDateTime now = calendar.date(2026, 3, 31, 9);
    // This session and the next are two minutes apart but on either side of midnight, so they
    // belong to different columns.
    store.add(calendar.date(2026, 3, 30, 23, 59), u"one two three"_qs);
    store.add(calendar.date(2026, 3, 31, 0, 1), u"four"_qs);
    store.add(calendar.date(2026, 3, 29, 12), u"five, six!"_qs);
    store.add(calendar.date(2026, 3, 25, 0, 0), u"seven"_qs); // six days before today: counts
    store.add(calendar.date(2026, 3, 24, 23, 59), u"too old"_qs); // seven days before: left out
    store.add(calendar.date(2026, 3, 27, 10), u"... !!"_qs); // punctuation only
    // An empty transcript is stored like the others and adds no words to its day.
    store.add(calendar.date(2026, 3, 27, 11), QString());
    // Lies after today, so it must not be added to the last column.
    store.add(calendar.date(2026, 4, 1, 0, 0), u"tomorrow"_qs);
    store.context().save();

    HomeWeek week(store.context());
    const QList<DayBar> days = week.days(now, calendar, kEnglish);
    QCOMPARE(days.size(), 7);
    QList<qint64> words;
    for (const DayBar &day : days)
        words << day.words;
    // The columns run from the 25th to the 31st: "seven" on the 25th, "five, six!" on the 29th,
    // three words on the 30th and "four" on the 31st. The 27th stays at 0, as neither of its
    // sessions contains a word.
    QCOMPARE(words, (QList<qint64> { 1, 0, 0, 0, 2, 3, 1 }));
    QCOMPARE(days.at(4).id, calendar.date(2026, 3, 29));
    QCOMPARE(days.at(5).id.secsTo(days.at(6).id), 24 * 3600);
    // The 29th loses an hour. Going back 6 × 24 hours from midnight on the 31st would land at
    // 23:00 on the 24th and let in the "too old" session of 23:59, so the days must be stepped by
    // calendar.
    QCOMPARE(days.at(4).id.secsTo(days.at(5).id), 23 * 3600);
}

void TestHomeFigures::weekChartIsCachedUntilASave()
{
    Store store;
    const Calendar calendar(kBerlin, Qt::Monday);
    QDateTime now = calendar.date(2026, 3, 12, 18);
    store.add(now.addSecs(-60), u"hello there"_qs);
    store.context().save();
    HomeWeek week(store.context());
    QCOMPARE(week.days(now, calendar, kEnglish).constLast().words, 2);
    QCOMPARE(week.days(now.addSecs(600), calendar, kEnglish).constLast().words, 2);
    // The second call is ten minutes later on the same day and is answered from the first reading.
    QCOMPARE(week.queries(), 1);

    // A save reads again.
    store.add(now.addSecs(-30), u"more words here"_qs);
    store.context().save();
    // The two words from before and the three new ones; 2 would mean that the old reading was
    // still in use.
    QCOMPARE(week.days(now, calendar, kEnglish).constLast().words, 5);
    QCOMPARE(week.queries(), 2);

    // Midnight moves the window: today is a new, empty day.
    now = calendar.date(2026, 3, 13, 0, 0, 1);
    QList<DayBar> days = week.days(now, calendar, kEnglish);
    QCOMPARE(week.queries(), 3);
    QCOMPARE(days.constLast().words, 0);
    // The column before today is now the 12th, with its five words still in place.
    QCOMPARE(days.at(5).words, 5);

    // So does a new time zone: in Tokyo it is already the 13th's morning at 18:00 Berlin.
    const Calendar tokyo(QTimeZone("Asia/Tokyo"), Qt::Monday);
    // 18:00 in Berlin is 17:00 UTC in early March and 02:00 on the 13th in Tokyo. The days begin
    // at other moments there, so the earlier counts cannot be reused.
    days = week.days(calendar.date(2026, 3, 12, 18), tokyo, kEnglish);
    QCOMPARE(week.queries(), 4);
    QCOMPARE(days.constLast().id, tokyo.date(2026, 3, 13));
}

void TestHomeFigures::barHeights()
{
    // The tallest bar is 40 and the others are in proportion: 250 of 1000 gives 10. One word of
    // 1000 would give 0.04 and is raised to the minimum of 3, which a day without words gets too,
    // so each column stays visible.
    QCOMPARE(barHeight(1000, 1000), 40.0);
    QCOMPARE(barHeight(1, 1000), 3.0);
    QCOMPARE(barHeight(0, 1), 3.0);
    QCOMPARE(barHeight(250, 1000), 10.0);
}

// A main() without a GUI application is enough, since no test here opens a window.
QTEST_GUILESS_MAIN(TestHomeFigures)
#include "tst_HomeFigures.moc"
