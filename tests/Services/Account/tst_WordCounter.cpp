/*
 * Checks that WordCounter::wordCount counts words rather than characters or blanks, first over a
 * table of texts, then from many pool threads at once over one shared string. The table feeds each
 * text and its expected count to the test function, which compares them.
 */
#include "Services/Account/WordCounter.h"

#include <QTest>
#include <QtConcurrent>

class TestWordCounter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wordCount_data();
    void wordCount();
    void sameCountOnEveryThread();
};

void TestWordCounter::wordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("words");
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("comma and full stop") << u"Hello, world."_qs << qint64(2);
    QTest::newRow("only blanks and punctuation") << u"  ... , !? \n\t - "_qs << qint64(0);
    QTest::newRow("contraction") << u"don't stop"_qs << qint64(2);
    // The point between two digits does not split the number: version, 2.5 and works make three
    // words.
    QTest::newRow("number with a point") << u"version 2.5 works"_qs << qint64(3);
    QTest::newRow("line breaks and tabs") << u"one\ntwo\tthree  four"_qs << qint64(4);
    QTest::newRow("hyphenated") << u"well-known"_qs << qint64(2);
    QTest::newRow("accents") << u"café naïve résumé"_qs << qint64(3);
    QTest::newRow("emoji are not words") << u"great 👍 🎉"_qs << qint64(1);
}

void TestWordCounter::wordCount()
{
    QFETCH(QString, text);
    QTEST(WordCounter::wordCount(text), "words");
}

void TestWordCounter::sameCountOnEveryThread()
{
    const QString text = u"The quick brown fox, jumping over 3 lazy dogs."_qs;
    // Tasks of the pool rather than QtConcurrent's map, whose engine hands its work to the pool's
    // threads inside Qt, where a ThreadSanitizer build cannot follow it.
    QList<QFuture<qint64>> counts;
    for (int task = 0; task < 64; ++task)
        counts.append(QtConcurrent::run([&text] { return WordCounter::wordCount(text); }));
    // result() blocks until its task has finished, so no other wait is needed. The digit 3 counts
    // as a word, which brings the total to nine.
    for (const QFuture<qint64> &count : counts)
        QCOMPARE(count.result(), 9);
}

QTEST_GUILESS_MAIN(TestWordCounter)
#include "tst_WordCounter.moc"
