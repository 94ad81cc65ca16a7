/*
 * Table-driven checks of PronunciationMapper::apply, which replaces spoken forms in a text with
 * their written forms. Each row gives a list of pairs, an input text and the exact text expected
 * back, and Qt Test runs the check once for each row. Together the rows pin down what counts as a
 * match (letter case, word edges, literal characters, spacing) and the order in which the pairs
 * take effect.
 */
#include "Models/PronunciationMapper.h"

#include <QTest>

using Pairs = QList<PronunciationPair>;
// Makes the list known to Qt's type system, through which the data table stores the column and
// QFETCH reads it back.
Q_DECLARE_METATYPE(Pairs)

class TestPronunciationMapper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test ties this slot to apply() by the _data suffix and runs it first, so the two names
    // must change together.
    void apply_data();
    void apply();
};

void TestPronunciationMapper::apply_data()
{
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no pairs") << Pairs {} << u"hello world"_qs << u"hello world"_qs;
    QTest::newRow("empty text") << Pairs { { u"a"_qs, u"b"_qs } } << QString() << QString();
    // Trimming leaves nothing of this spoken form, so the pair must change nothing, not even the
    // space in the text.
    QTest::newRow("blank spoken form") << Pairs { { u" \n\t"_qs, u"x"_qs } } << u"a b"_qs << u"a b"_qs;
    QTest::newRow("same but for case is skipped")
        << Pairs { { u"iphone"_qs, u"iPhone"_qs } } << u"my IPHONE"_qs << u"my IPHONE"_qs;
    QTest::newRow("any case matches, written case kept")
        << Pairs { { u"data frame"_qs, u"DataFrame"_qs } } << u"Data Frame and DATA FRAME and data frame"_qs
        << u"DataFrame and DataFrame and DataFrame"_qs;
    QTest::newRow("whole words only") << Pairs { { u"cat"_qs, u"Kat"_qs } } << u"cat concat cats cat."_qs
                                      << u"Kat concat cats Kat."_qs;
    // The first pair finds nothing because its closing bracket is followed by a space, which makes
    // no word edge. The dot in "a.c" must not stand for any character, or "abc" would change too.
    QTest::newRow("special characters match literally")
        << Pairs { { u"c++ (v1.0)"_qs, u"CPP"_qs }, { u"a.c"_qs, u"X"_qs } } << u"use c++ (v1.0) and abc a.c"_qs
        << u"use c++ (v1.0) and abc X"_qs;
    QTest::newRow("non-word end needs a word character beyond it")
        << Pairs { { u"v1."_qs, u"Version1"_qs } } << u"v1.x and v1. end"_qs << u"Version1x and v1. end"_qs;
    QTest::newRow("dollar and backslash inserted literally")
        << Pairs { { u"money"_qs, u"$1 \\0 $0 \\"_qs } } << u"the money here"_qs << u"the $1 \\0 $0 \\ here"_qs;
    // The longer form must run first although the caller lists it second. With "new" first the
    // text would become "Nu york is Nu" and the phrase could no longer match.
    QTest::newRow("phrase wins over its first word")
        << Pairs { { u"new"_qs, u"Nu"_qs }, { u"new york"_qs, u"Big Apple"_qs } } << u"new york is new"_qs
        << u"Big Apple is Nu"_qs;
    QTest::newRow("later pair works on earlier result")
        << Pairs { { u"alpha beta"_qs, u"gamma"_qs }, { u"gamma"_qs, u"delta"_qs } } << u"alpha beta"_qs << u"delta"_qs;
    // Both forms have three characters, so list order decides: abc becomes xyz, then xyz becomes
    // abc!. In the reversed row xyz is tried first, finds nothing, and the later result xyz stays.
    QTest::newRow("equal lengths keep caller order")
        << Pairs { { u"abc"_qs, u"xyz"_qs }, { u"xyz"_qs, u"abc!"_qs } } << u"abc"_qs << u"abc!"_qs;
    QTest::newRow("equal lengths keep caller order, reversed")
        << Pairs { { u"xyz"_qs, u"abc!"_qs }, { u"abc"_qs, u"xyz"_qs } } << u"abc"_qs << u"xyz"_qs;
    QTest::newRow("spacing must match exactly")
        << Pairs { { u"new york"_qs, u"NYC"_qs } } << u"new  york"_qs << u"new  york"_qs;
    QTest::newRow("spoken form trimmed") << Pairs { { u"  tavro \n"_qs, u"Tavro!"_qs } } << u"hi tavro"_qs
                                         << u"hi Tavro!"_qs;
    // "мирный" begins with the spoken form, but the letter after it counts as part of the word, so
    // only the separate word changes.
    QTest::newRow("other scripts are word characters")
        << Pairs { { u"мир"_qs, u"Mir"_qs } } << u"мирный мир"_qs << u"мирный Mir"_qs;
}

void TestPronunciationMapper::apply()
{
    QFETCH(Pairs, pairs);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PronunciationMapper::apply(pairs, text), expected);
}

QTEST_GUILESS_MAIN(TestPronunciationMapper)
#include "tst_PronunciationMapper.moc"
