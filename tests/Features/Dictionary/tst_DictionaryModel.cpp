/*
 * Checks the list model behind the dictionary: searching, sorting, loading in pages and keeping up
 * with saves. Store fills an in-memory store, and the model is created on the same context after
 * saving. The model first reads rows from the store and later from an index in memory, and the
 * tests expect the same order from both. Since rows arrive a page at a time, shownWords() loads
 * them all before comparing.
 */
#include "Features/Dictionary/DictionaryModel.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

// Dates are counted from a fixed point, so the newest-first order does not depend on when the test
// runs.
const QDateTime kBase(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

struct Word
{
    QString word;
    std::optional<QString> pronunciation;
    std::optional<QString> notes;
    int minutes = 0; // after kBase
};

// add() only inserts; the caller saves once all words are in. A word with 3 minutes is dated 9:03.
struct Store
{
    ModelContainer container { tavroSchema(), ModelConfiguration::inMemory() };
    ModelContext &context() { return container.mainContext(); }
    std::shared_ptr<DictionaryEntry> add(const Word &word)
    {
        auto entry = std::make_shared<DictionaryEntry>(
            QUuid::createUuid(), word.word, word.pronunciation, word.notes, kBase.addSecs(60 * word.minutes));
        context().insert(entry);
        return entry;
    }
};

} // namespace

// Lets lists of words be test data columns. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace, after Word is complete.
Q_DECLARE_METATYPE(QList<Word>)

namespace {

// Changes the model: afterwards every page is loaded, so a test that counts pages must not call it
// first.
QStringList shownWords(DictionaryModel &model)
{
    while (model.canFetchMore({}))
        model.fetchMore({});
    QStringList words;
    for (int row = 0; row < model.rowCount(); ++row)
        words.append(model.index(row).data().toString());
    return words;
}

} // namespace

class TestDictionaryModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shown_data();
    void shown();
    void sorting_data();
    void sorting();
    void pagesAsTheViewScrolls();
    void followsSaves();
    void secondLineAndAccessibleText_data();
    void secondLineAndAccessibleText();
    void existingWordsAreTheWholeDictionary();
};

void TestDictionaryModel::shown_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("KAN finds Kanban") << u"KAN"_qs << QStringList { u"Kanban"_qs };
    QTest::newRow("notes alone") << u"standup"_qs << QStringList { u"Grafana"_qs };
    QTest::newRow("pronunciation alone") << u"koo ber"_qs << QStringList { u"Kubernetes"_qs };
    // The query has no accent and the stored word does, so nothing is found; the next row shows
    // that capitals are ignored even on accented letters.
    QTest::newRow("accents count") << u"siobhan"_qs << QStringList();
    QTest::newRow("accented query") << u"SIOBHÁN"_qs << QStringList { u"Siobhán"_qs };
    QTest::newRow("spaces only") << u"   "_qs
                                 << QStringList { u"Grafana"_qs, u"Kanban"_qs, u"Kubernetes"_qs, u"Siobhán"_qs };
    QTest::newRow("spaces around") << u"  kanban\t"_qs << QStringList { u"Kanban"_qs };
    // "Kanban" has the note "board", yet the joined text finds nothing, because each field is
    // searched by itself.
    QTest::newRow("no hit across fields") << u"kanbanboard"_qs << QStringList();
}

void TestDictionaryModel::shown()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    Store store;
    store.add({ u"Kanban"_qs, std::nullopt, u"board"_qs });
    store.add({ u"Kubernetes"_qs, u"koo ber net ees"_qs, std::nullopt });
    store.add({ u"Siobhán"_qs, u"shi vawn"_qs, u"colleague"_qs });
    store.add({ u"Grafana"_qs, std::nullopt, u"dashboards for the standup"_qs });
    store.context().save();
    DictionaryModel model(store.context());
    // Checks the model's structure whenever it signals a change and reports a breach as a test
    // failure.
    QAbstractItemModelTester tester(&model);
    model.setQuery(query);
    // The query is returned as it was set, spaces included, although the search ignores the spaces
    // around it.
    QCOMPARE(model.query(), query);
    // The words were stored in another order, so this also shows that A–Z is the sort a new model
    // starts with.
    QCOMPARE(shownWords(model), expected);
    QCOMPARE(model.matchCount(), expected.size());
}

void TestDictionaryModel::sorting_data()
{
    QTest::addColumn<QList<Word>>("words");
    QTest::addColumn<bool>("recent");
    QTest::addColumn<QStringList>("expected");
    const QList<Word> fruit { { u"cherry"_qs, {}, {}, 1 }, { u"Banana"_qs, {}, {}, 3 }, { u"apple"_qs, {}, {}, 2 } };
    QTest::newRow("A–Z ignores capitals") << fruit << false << QStringList { u"apple"_qs, u"Banana"_qs, u"cherry"_qs };
    // The minutes are 3, 2 and 1 for Banana, apple and cherry.
    QTest::newRow("Recent is newest first") << fruit << true << QStringList { u"Banana"_qs, u"apple"_qs, u"cherry"_qs };
    // Words equal but for capitals tie: their code units, then the order they were stored.
    const QList<Word> twins { { u"apple"_qs, u"second"_qs, {}, 0 }, { u"Apple"_qs, {}, {}, 0 },
        { u"apple"_qs, u"third"_qs, {}, 0 }, { u"Äpple"_qs, {}, {}, 0 } };
    QTest::newRow("Apple and apple tie") << twins << false
                                         << QStringList { u"Apple"_qs, u"apple"_qs, u"apple"_qs, u"Äpple"_qs };
    // The same date added keeps the A–Z order.
    const QList<Word> sameTime { { u"zebra"_qs, {}, {}, 5 }, { u"Yak"_qs, {}, {}, 5 }, { u"ant"_qs, {}, {}, 1 },
        { u"newest"_qs, {}, {}, 9 } };
    // Yak and zebra share minute 5, so A–Z puts Yak first; newest at 9 goes before them and ant at
    // 1 after.
    QTest::newRow("shared date added") << sameTime << true
                                       << QStringList { u"newest"_qs, u"Yak"_qs, u"zebra"_qs, u"ant"_qs };
}

void TestDictionaryModel::sorting()
{
    QFETCH(QList<Word>, words);
    QFETCH(bool, recent);
    QFETCH(QStringList, expected);
    Store store;
    for (const Word &word : words)
        store.add(word);
    store.context().save();
    // Straight from the store, and from the index in memory: the same order.
    DictionaryModel model(store.context());
    QAbstractItemModelTester tester(&model);
    model.setSort(recent ? DictionarySort::recent : DictionarySort::alphabetical);
    // Confirms that the first comparison below really reads from the store and not yet from the
    // index.
    QVERIFY(!model.isIndexComplete());
    QCOMPARE(shownWords(model), expected);
    model.completeIndex();
    QCOMPARE(shownWords(model), expected);
    // Switching away and back makes the model work the order out again, now with the index
    // complete.
    model.setSort(recent ? DictionarySort::alphabetical : DictionarySort::recent);
    model.setSort(recent ? DictionarySort::recent : DictionarySort::alphabetical);
    QCOMPARE(shownWords(model), expected);
    // A search that keeps everything keeps the order too.
    model.setQuery(u"e"_qs);
    QStringList withE = expected;
    // Only the words are filtered here, though the model searches the other fields too. That holds
    // because the one pronunciation with an "e", "second", belongs to a word that has one as well.
    withE.removeIf([](const QString &word) { return !word.contains(u'e', Qt::CaseInsensitive); });
    QCOMPARE(shownWords(model), withE);
}

void TestDictionaryModel::pagesAsTheViewScrolls()
{
    Store store;
    // Zero-padding makes A–Z agree with the number: without it, "word 10" would sort before "word
    // 2". Every odd number gets a note, which makes 75 matches for the search below.
    for (int i = 0; i < 150; ++i)
        store.add(
            { u"word %1"_qs.arg(i, 3, 10, QLatin1Char('0')), {}, i % 2 ? std::optional(u"odd"_qs) : std::nullopt, i });
    store.context().save();
    DictionaryModel model(store.context());
    // The numbers in this test hold for page sizes from 60 to 75: two pages must reach row 119,
    // three must cover 150 rows, and 75 matches must fill one page.
    QCOMPARE(model.rowCount(), DictionaryModel::pageSize);
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 2 * DictionaryModel::pageSize);
    QCOMPARE(model.index(119).data().toString(), u"word 119"_qs);
    // The index is read in the background; the rows stay as they were.
    QTRY_VERIFY(model.isIndexComplete());
    QCOMPARE(model.rowCount(), 2 * DictionaryModel::pageSize);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 150);
    QVERIFY(!model.canFetchMore({}));
    model.setQuery(u"odd"_qs);
    // A new query goes back to a single page, while matchCount() already counts the matches not
    // yet loaded.
    QCOMPARE(model.rowCount(), DictionaryModel::pageSize);
    QCOMPARE(model.matchCount(), 75);
    QCOMPARE(model.index(0).data().toString(), u"word 001"_qs);
}

void TestDictionaryModel::followsSaves()
{
    Store store;
    auto apple = store.add({ u"apple"_qs });
    auto cherry = store.add({ u"cherry"_qs });
    auto banana = store.add({ u"banana"_qs });
    store.context().save();
    DictionaryModel model(store.context());
    QAbstractItemModelTester tester(&model);
    // The spies are attached after the model is built, so they count only what the later saves
    // cause.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    store.context().remove(banana);
    store.context().save();
    QCOMPARE(shownWords(model), (QStringList { u"apple"_qs, u"cherry"_qs }));
    QCOMPARE(removed.size(), 1);
    // Argument 1 of the signal is the first row affected: banana was row 1, between apple and
    // cherry.
    QCOMPARE(removed[0][1].toInt(), 1);
    QCOMPARE(inserted.size(), 0);

    store.add({ u"Blueberry"_qs });
    store.context().save();
    QCOMPARE(shownWords(model), (QStringList { u"apple"_qs, u"Blueberry"_qs, u"cherry"_qs }));
    QCOMPARE(inserted.size(), 1);
    // Capitals are ignored when placing the new word, so Blueberry lands between apple and cherry
    // and not before both.
    QCOMPARE(inserted[0][1].toInt(), 1);

    // A changed word has to move: apple was first, and as date it comes last.
    apple->setWord(u"date"_qs);
    store.context().save();
    QCOMPARE(shownWords(model), (QStringList { u"Blueberry"_qs, u"cherry"_qs, u"date"_qs }));
    cherry->setNotes(u"red"_qs);
    store.context().save();
    QCOMPARE(model.index(1).data(DictionaryModel::SecondLineRole).toString(), u"red"_qs);
    // Deletion, insertion, move and edit were all signalled row by row. A reset would make a view
    // lose its selection and scroll position.
    QCOMPARE(reset.size(), 0);

    // A search follows the saves too.
    model.setQuery(u"e"_qs);
    QCOMPARE(shownWords(model), (QStringList { u"Blueberry"_qs, u"cherry"_qs, u"date"_qs }));
    store.context().remove(cherry);
    store.context().save();
    QCOMPARE(shownWords(model), (QStringList { u"Blueberry"_qs, u"date"_qs }));
}

void TestDictionaryModel::secondLineAndAccessibleText_data()
{
    QTest::addColumn<std::optional<QString>>("pronunciation");
    QTest::addColumn<std::optional<QString>>("notes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("sounds");
    QTest::newRow("both") << std::optional(u"kan ban"_qs) << std::optional(u"board"_qs) << u"Sounds like \"kan ban\""_qs
                          << true;
    // Spaces are a pronunciation and are shown as they are, while an empty string counts as none
    // and lets the notes through.
    QTest::newRow("spaces count") << std::optional(u"  "_qs) << std::optional(u"board"_qs) << u"Sounds like \"  \""_qs
                                  << true;
    QTest::newRow("empty pronunciation") << std::optional(QString()) << std::optional(u"board"_qs) << u"board"_qs
                                         << false;
    QTest::newRow("notes only") << std::optional<QString>() << std::optional(u"board"_qs) << u"board"_qs << false;
    QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << QString() << false;
}

void TestDictionaryModel::secondLineAndAccessibleText()
{
    QFETCH(std::optional<QString>, pronunciation);
    QFETCH(std::optional<QString>, notes);
    QFETCH(QString, line);
    QFETCH(bool, sounds);
    Store store;
    store.add({ u"Kanban"_qs, pronunciation, notes });
    store.context().save();
    DictionaryModel model(store.context());
    const QModelIndex index = model.index(0);
    QCOMPARE(index.data(DictionaryModel::SecondLineRole).toString(), line);
    QCOMPARE(index.data(DictionaryModel::SecondLineIsPronunciationRole).toBool(), sounds);
    // The spoken text joins the word and the second line with a comma, and leaves the comma out
    // when there is no second line.
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), line.isEmpty() ? u"Kanban"_qs : u"Kanban, "_qs + line);
}

void TestDictionaryModel::existingWordsAreTheWholeDictionary()
{
    Store store;
    store.add({ u"Kanban"_qs });
    store.add({ u" Grafana"_qs });
    store.context().save();
    DictionaryModel model(store.context());
    model.setQuery(u"kan"_qs);
    // The search hides Grafana, but the set still has it. Words are put in lower case and not
    // trimmed, so the leading space stays.
    QCOMPARE(model.existingWords(), (QSet<QString> { u"kanban"_qs, u" grafana"_qs }));
}

QTEST_MAIN(TestDictionaryModel)
#include "tst_DictionaryModel.moc"
