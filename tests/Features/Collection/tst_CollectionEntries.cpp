/*
 * Checks the values behind the Collection screen without showing it: the entries
 * CollectionEntries::build derives from a word total and a set of unlocked identifiers, and the
 * wording and type size of the share card. Milestones are reached by words, while the welcome
 * card, specials and skills unlock by identifier, so the tests vary the two inputs separately. A
 * test with a _data partner runs once for each row of the table its partner fills.
 */
#include "Features/Collection/CollectionEntry.h"
#include "Features/Collection/ShareCard.h"

#include <QTest>

namespace {

// Returns a reference into the list, so the list must outlive the result. The fallback is static
// because a reference to a local would dangle; the callers detect a miss by comparing the id they
// get with the one they asked for.
const CollectionEntry &entryById(const QList<CollectionEntry> &list, const QString &id)
{
    static const CollectionEntry none;
    for (const CollectionEntry &entry : list) {
        if (entry.id() == id)
            return entry;
    }
    return none;
}

// Builds the set that unlocks whatever words do not earn. Milestones are left out because the
// counts test reaches them through its word total.
QSet<QString> everyId()
{
    QSet<QString> ids { Collection::welcomeId };
    for (const Special &special : Specials::all())
        ids.insert(special.id());
    for (const Special &skill : Skills::all())
        ids.insert(skill.id());
    return ids;
}

} // namespace

class TestCollectionEntries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. Expected texts such as "12,000 words" use the comma of US
    // English, which another default locale could replace.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void milestoneEntries_data();
    void milestoneEntries();
    void exactlyOneEntryIsWorkedToward_data();
    void exactlyOneEntryIsWorkedToward();
    void specialsSkillsAndWelcome();
    void counts_data();
    void counts();
    void shareTexts_data();
    void shareTexts();
    void headlineSizes_data();
    void headlineSizes();
    void tabs();
};

// An empty footnote or a negative progress in a row means that the optional must be empty. Zero
// cannot serve as that mark, because 0.0 is a real value: the bar is there but has not moved.
void TestCollectionEntries::milestoneEntries_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("footnote"); // empty: none
    QTest::addColumn<double>("progress"); // negative: none

    QTest::newRow("0: first") << qint64(0) << u"haiku"_qs << false << u"Unlocks when you've written a haiku"_qs
                              << u"12 words to go"_qs << 0.0;
    // Only the next milestone counts down and has progress. One further off states its full
    // threshold, here 50 words.
    QTest::newRow("0: second") << qint64(0) << Milestones::all()[1].id() << false
                               << u"Unlocks when you've written a text conversation"_qs << u"50 words"_qs << -1.0;
    const Milestone twelveThousand = *std::find_if(
        Milestones::all().cbegin(), Milestones::all().cend(), [](const Milestone &m) { return m.words == 12'000; });
    QTest::newRow("0: grouped") << qint64(0) << twelveThousand.id() << false
                                << u"Unlocks when you've written an hour-long TV drama episode"_qs << u"12,000 words"_qs
                                << -1.0;
    QTest::newRow("12: first") << qint64(12) << u"haiku"_qs << true << u"You wrote a haiku"_qs << QString() << -1.0;
    // The countdown starts afresh at each milestone: 50 - 12 leaves 38 words, and progress is 0.0
    // although 12 of the 50 are already written.
    QTest::newRow("12: second") << qint64(12) << Milestones::all()[1].id() << false
                                << u"Unlocks when you've written a text conversation"_qs << u"38 words to go"_qs << 0.0;
    // Progress is the share of the stretch between two milestones: (31 - 12) / (50 - 12) = 19 / 38
    // = 0.5, with 50 - 31 = 19 words left.
    QTest::newRow("31: second") << qint64(31) << Milestones::all()[1].id() << false
                                << u"Unlocks when you've written a text conversation"_qs << u"19 words to go"_qs << 0.5;
    QTest::newRow("1,084,000: last") << qint64(1'084'000) << Milestones::all().last().id() << true
                                     << u"You wrote the entire Harry Potter series"_qs << QString() << -1.0;
    QTest::newRow("far beyond: last") << qint64(50'000'000) << Milestones::all().last().id() << true
                                      << u"You wrote the entire Harry Potter series"_qs << QString() << -1.0;
}

void TestCollectionEntries::milestoneEntries()
{
    QFETCH(qint64, words);
    QFETCH(QString, id);
    QFETCH(bool, unlocked);
    QFETCH(QString, detail);
    QFETCH(QString, footnote);
    QFETCH(double, progress);
    const CollectionEntries entries = CollectionEntries::build(words, {});
    const CollectionEntry &entry = entryById(entries.words, id);
    QCOMPARE(entry.id(), id);
    QCOMPARE(entry.unlocked, unlocked);
    QCOMPARE(entry.detail, detail);
    QCOMPARE(entry.footnote.value_or(QString()), footnote);
    // value_or alone would treat an absent footnote and an empty one alike, so presence is
    // compared too.
    QCOMPARE(entry.footnote.has_value(), !footnote.isEmpty());
    // Optionals are compared with plain ==, without the tolerance QCOMPARE has for bare doubles,
    // so the rows keep to 0.0 and 0.5, which a double holds exactly.
    if (progress < 0)
        QVERIFY(!entry.progress);
    else
        QCOMPARE(entry.progress, std::optional<double>(progress));
}

void TestCollectionEntries::exactlyOneEntryIsWorkedToward_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<int>("withProgress");
    QTest::newRow("0") << qint64(0) << 1;
    QTest::newRow("12") << qint64(12) << 1;
    // One word short, the last milestone is still being worked toward; at 1,084,000 nothing is
    // left and the count drops to 0.
    QTest::newRow("1,083,999") << qint64(1'083'999) << 1;
    QTest::newRow("1,084,000") << qint64(1'084'000) << 0;
}

// Counts progress over all tabs, not in the words list alone, so a special or skill that gained a
// bar would fail the test too.
void TestCollectionEntries::exactlyOneEntryIsWorkedToward()
{
    QFETCH(qint64, words);
    QFETCH(int, withProgress);
    const CollectionEntries entries = CollectionEntries::build(words, {});
    int found = 0;
    for (const CollectionTab tab : allCases<CollectionTab>()) {
        for (const CollectionEntry &entry : entries.of(tab)) {
            found += entry.progress ? 1 : 0;
            QVERIFY(!entry.progress || entry.footnote.value_or(QString()).endsWith(u" words to go"_qs));
            // A collected card never carries a footnote.
            QVERIFY(!entry.unlocked || !entry.footnote);
        }
    }
    QCOMPARE(found, withProgress);
}

// The word total stays at 0 throughout, so whatever is collected here comes from the identifiers
// passed to build.
void TestCollectionEntries::specialsSkillsAndWelcome()
{
    const CollectionEntries fresh = CollectionEntries::build(0, {});
    QCOMPARE(fresh.words.first().id(), u"original"_qs);
    QCOMPARE(fresh.words.first().detail, u"Sign up for Tavro"_qs);
    QCOMPARE(fresh.words.first().footnote, std::optional<QString>(u"Number one"_qs));
    QCOMPARE(fresh.specials.first().footnote, std::optional<QString>(u"Special"_qs));
    QCOMPARE(fresh.specials.first().detail, Specials::all().first().how);
    QCOMPARE(fresh.skills.first().footnote, std::optional<QString>(u"Skill"_qs));

    const QString special = Specials::all()[2].id();
    const CollectionEntries some = CollectionEntries::build(0, { u"original"_qs, special, u"not-a-character"_qs });
    QCOMPARE(some.words.first().detail, u"You joined Tavro"_qs);
    QVERIFY(!some.words.first().footnote);
    const CollectionEntry &earned = entryById(some.specials, special);
    QVERIFY(earned.unlocked);
    QCOMPARE(earned.detail, Specials::all()[2].done);
    QVERIFY(!earned.footnote);
    // An identifier no table knows changes nothing else.
    QCOMPARE(some.collected(), 2);
    QCOMPARE(CollectionEntries::build(0, { u"not-a-character"_qs }), fresh);

    // A build with no account service asks for no sign-up; once collected it reads as ever.
    const CollectionEntries unserved = CollectionEntries::build(0, {}, false);
    // The third argument alters the locked wording; the footnote and the collected text checked
    // next match those of the default build.
    QCOMPARE(unserved.words.first().detail, u"Not available in this version of Tavro"_qs);
    QCOMPARE(unserved.words.first().footnote, std::optional<QString>(u"Number one"_qs));
    QCOMPARE(CollectionEntries::build(0, { u"original"_qs }, false).words.first().detail, u"You joined Tavro"_qs);
}

void TestCollectionEntries::counts_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QList<int>>("perTab");
    QTest::addColumn<int>("collected");
    QTest::newRow("fresh") << qint64(0) << false << QList<int> { 0, 0, 0 } << 0;
    QTest::newRow("12 words") << qint64(12) << false << QList<int> { 1, 0, 0 } << 1;
    // 46 + 11 + 9 = 66. The 46 include the welcome card, so completing the first tab takes both
    // the full word total and everyId.
    QTest::newRow("complete") << qint64(1'084'000) << true << QList<int> { 46, 11, 9 } << 66;
}

void TestCollectionEntries::counts()
{
    QFETCH(qint64, words);
    QFETCH(bool, everything);
    QFETCH(QList<int>, perTab);
    QFETCH(int, collected);
    const QSet<QString> unlocked = everything ? everyId() : QSet<QString>();
    const CollectionEntries entries = CollectionEntries::build(words, unlocked);
    QCOMPARE(entries.words.size(), 46);
    QCOMPARE(entries.specials.size(), 11);
    QCOMPARE(entries.skills.size(), 9);
    QCOMPARE(entries.total(), 66);
    // perTab is indexed by the enum's value, so its numbers must stay in the order words,
    // specials, skills.
    for (const CollectionTab tab : allCases<CollectionTab>())
        QCOMPARE(entries.unlockedCount(tab), perTab[int(tab)]);
    QCOMPARE(entries.collected(), collected);
    // The Home tile counts the same way.
    QCOMPARE(Collection::collectedCount(words, QStringList(unlocked.cbegin(), unlocked.cend())), collected);
}

// A leading "You " with its capital and its space turns into "I ". The other rows pin the near
// misses: lower case, a longer word that starts the same, and the word with nothing after it.
void TestCollectionEntries::shareTexts_data()
{
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("footer");
    QTest::newRow("You ") << u"You dictated on Halloween"_qs << u"I dictated on Halloween"_qs;
    QTest::newRow("you ") << u"you dictated on Halloween"_qs << u"you dictated on Halloween"_qs;
    QTest::newRow("Your") << u"Your first translation"_qs << u"Your first translation"_qs;
    QTest::newRow("You alone") << u"You"_qs << u"You"_qs;
}

void TestCollectionEntries::shareTexts()
{
    QFETCH(QString, done);
    QFETCH(QString, footer);
    const Special special { { u"x"_qs, u"The Night Owl"_qs, u"a lamp"_qs }, u"how"_qs, done };
    const ShareCardContent content = ShareCardContent::unlocked(special);
    QCOMPARE(content, (ShareCardContent { u"I unlocked"_qs, u"The Night Owl"_qs, u"on Tavro"_qs, footer }));

    const ShareCardContent first = ShareCardContent::milestone(Milestones::all()[0]);
    QCOMPARE(
        first, (ShareCardContent { u"I've written"_qs, u"A haiku"_qs, u"with my voice"_qs, u"12 words dictated"_qs }));
    const ShareCardContent grouped = ShareCardContent::milestone(Milestones::all()[8]);
    QCOMPARE(grouped.highlight, u"The Cat in the Hat"_qs);
    QCOMPARE(grouped.footer, u"1,600 words dictated"_qs);
    // The highlight opens with a capital; an empty text has no first letter and must simply stay
    // empty.
    QCOMPARE(ShareCardContent::milestone(Milestone { 5, QString(), QString(), {} }).highlight, QString());
}

// The size depends on the length of the text, and the rows sit on both sides of each step: 18
// characters give 76, 19 to 30 give 62, and 31 gives 50.
void TestCollectionEntries::headlineSizes_data()
{
    QTest::addColumn<QString>("highlight");
    QTest::addColumn<qreal>("size");
    QTest::newRow("18") << u"The Cat in the Hat"_qs << qreal(76);
    QTest::newRow("19") << u"A text conversation"_qs << qreal(62);
    QTest::newRow("30") << u"A Bollywood blockbuster script"_qs << qreal(62);
    QTest::newRow("31") << u"The Declaration of Independence"_qs << qreal(50);
}

void TestCollectionEntries::headlineSizes()
{
    QFETCH(QString, highlight);
    QFETCH(qreal, size);
    QCOMPARE(ShareCard::headlineSize(highlight), size);
}

// Raw values are matched exactly, so a wrong case or a cut-off name gives nullopt instead of the
// nearest tab. The loop checks that each tab survives the trip to its raw value and back.
void TestCollectionEntries::tabs()
{
    QCOMPARE(fromRawValue<CollectionTab>(u"Specials"_qs), std::optional(CollectionTab::specials));
    QCOMPARE(fromRawValue<CollectionTab>(u"words"_qs), std::nullopt);
    QCOMPARE(fromRawValue<CollectionTab>(u"Skill"_qs), std::nullopt);
    for (const CollectionTab tab : allCases<CollectionTab>())
        QCOMPARE(fromRawValue<CollectionTab>(rawValue(tab)), std::optional(tab));
    QCOMPARE(CollectionTabs::subtitle(CollectionTab::words),
        u"A new Tavry every time your words add up to something famous."_qs);
}

QTEST_MAIN(TestCollectionEntries)
#include "tst_CollectionEntries.moc"
