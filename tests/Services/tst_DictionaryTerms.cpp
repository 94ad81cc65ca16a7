#include "Services/DictionaryTerms.h"

#include <QTest>

class TestDictionaryTerms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spellings_data();
    void spellings();
    void contextualStringsAreUniqueAndOrdered();
};

void TestDictionaryTerms::spellings_data()
{
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("longer term first") << QStringList { u"York"_qs, u"New York"_qs } << u"we flew to new york"_qs
                                       << u"we flew to New York"_qs;
    QTest::newRow("case of the term") << QStringList { u"DataFrame"_qs } << u"load the DATAFRAME, not DATAFRAMES"_qs
                                      << u"load the DataFrame, not DATAFRAMES"_qs;
    QTest::newRow("duplicates and empty terms")
        << QStringList { u"Tavro"_qs, u""_qs, u"Tavro"_qs } << u"tavro and TAVRO"_qs << u"Tavro and Tavro"_qs;
    // Full case folding: "ß" folds to "ss", as the case-insensitive match compares.
    QTest::newRow("folded to more letters")
        << QStringList { u"Stra\u00dfe"_qs } << u"the STRASSE is long"_qs << u"the Stra\u00dfe is long"_qs;
    QStringList thousands;
    for (int i = 0; i < 5000; ++i)
        thousands.append(u"Term%1x"_qs.arg(i));
    thousands.append({ u"York"_qs, u"New York"_qs });
    QTest::newRow("two terms among thousands")
        << thousands << u"new york and term42x, not term42"_qs << u"New York and Term42x, not term42"_qs;
    QTest::newRow("no terms") << QStringList {} << u"new york"_qs << u"new york"_qs;
    QTest::newRow("no text") << QStringList { u"York"_qs } << QString() << QString();
    // Terms are inserted as written: neither "$1" nor a backslash is replacement syntax, and
    // pattern characters in a term match only themselves.
    QTest::newRow("dollar group reference")
        << QStringList { u"Plan$1"_qs } << u"the plan$1 works"_qs << u"the Plan$1 works"_qs;
    QTest::newRow("backslash") << QStringList { u"A\\B"_qs } << u"the a\\b test"_qs << u"the A\\B test"_qs;
    QTest::newRow("pattern characters") << QStringList { u"Node.js"_qs } << u"use node.js, not nodexjs"_qs
                                        << u"use Node.js, not nodexjs"_qs;
}

void TestDictionaryTerms::spellings()
{
    QFETCH(QStringList, terms);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(applyDictionaryTerms(terms, text), expected);
}

void TestDictionaryTerms::contextualStringsAreUniqueAndOrdered()
{
    // "é" as one code point and as e + combining accent are one term; "𝔸" (beyond the basic
    // plane) sorts after "Ｚ" (U+FF3A) by code point, although its UTF-16 units sort before it.
    const QStringList terms { u"zeta"_qs, u"Caf\u00e9"_qs, u"Cafe\u0301"_qs, u"alpha"_qs, u"zeta"_qs,
        QString::fromUcs4(U"\U0001D538"), u"\uFF3A"_qs };
    QCOMPARE(contextualStrings(terms),
        (QStringList { u"Caf\u00e9"_qs, u"alpha"_qs, u"zeta"_qs, u"\uFF3A"_qs, QString::fromUcs4(U"\U0001D538") }));
}

QTEST_GUILESS_MAIN(TestDictionaryTerms)
#include "tst_DictionaryTerms.moc"
