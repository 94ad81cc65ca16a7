/*
 * Checks how whole numbers and hour counts read in several locales, in LocalizedNumber itself and
 * in the texts of the screens. The rows of grouped_data serve two tests: one passes the locale as
 * an argument, the other also makes it the default, because some of the texts take no locale. Two
 * further tables cover padding with zeros and hours with a decimal part. The default locale
 * belongs to the whole process, so it is put back after each row.
 */
#include "Features/Collection/CollectionEntry.h"
#include "Features/History/HomeFigures.h"
#include "Features/History/HomeTiles.h"
#include "Features/Settings/SettingsView.h"
#include "Models/LocalizedNumber.h"
#include "Services/Account/CloudQuota.h"

#include <QTest>

// Every whole number the program shows is grouped as the user's locale groups it, and every
// screen writes the same number the same way.
class TestLocalizedNumber : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this after each data row, also after a failed one. m_locale took the default
    // when the test object was built, before a row could change it.
    void cleanup() { QLocale::setDefault(m_locale); }
    void grouped_data();
    void grouped();
    void everyScreenAgrees_data() { grouped_data(); }
    void everyScreenAgrees();
    void oneFraction_data();
    void oneFraction();
    void zeroPadded_data();
    void zeroPadded();

private:
    const QLocale m_locale;
};

namespace {
// Named because the two spaces look alike in source: in these rows French groups with the narrow
// one, Portuguese and Polish with the wider one.
constexpr QChar nbsp(0x00A0);
constexpr QChar narrowNbsp(0x202F);
} // namespace

void TestLocalizedNumber::grouped_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");

    const struct
    {
        const char *locale;
        QString four, five, seven, negative;
    } rows[] = {
        { "en_US", u"1,234"_qs, u"12,345"_qs, u"1,867,385"_qs, u"-1,867,385"_qs },
        { "de_DE", u"1.234"_qs, u"12.345"_qs, u"1.867.385"_qs, u"-1.867.385"_qs },
        { "fr_FR", u"1"_qs + narrowNbsp + u"234"_qs, u"12"_qs + narrowNbsp + u"345"_qs,
            u"1"_qs + narrowNbsp + u"867"_qs + narrowNbsp + u"385"_qs,
            u"-1"_qs + narrowNbsp + u"867"_qs + narrowNbsp + u"385"_qs },
        // These three group only from five digits, and then every group.
        { "es_ES", u"1234"_qs, u"12.345"_qs, u"1.867.385"_qs, u"-1.867.385"_qs },
        { "pt_PT", u"1234"_qs, u"12"_qs + nbsp + u"345"_qs, u"1"_qs + nbsp + u"867"_qs + nbsp + u"385"_qs,
            u"-1"_qs + nbsp + u"867"_qs + nbsp + u"385"_qs },
        { "pl_PL", u"1234"_qs, u"12"_qs + nbsp + u"345"_qs, u"1"_qs + nbsp + u"867"_qs + nbsp + u"385"_qs,
            u"-1"_qs + nbsp + u"867"_qs + nbsp + u"385"_qs },
    };
    // Six locales with four values each give 24 rows, and the locale in the row name shows which
    // one failed.
    for (const auto &row : rows) {
        const QString locale = QString::fromLatin1(row.locale);
        QTest::addRow("%s 4 digits", row.locale) << locale << qint64(1234) << row.four;
        QTest::addRow("%s 5 digits", row.locale) << locale << qint64(12345) << row.five;
        QTest::addRow("%s 7 digits", row.locale) << locale << qint64(1867385) << row.seven;
        QTest::addRow("%s negative", row.locale) << locale << qint64(-1867385) << row.negative;
    }
}

void TestLocalizedNumber::grouped()
{
    QFETCH(QString, locale);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(LocalizedNumber::grouped(value, QLocale(locale)), text);
}

void TestLocalizedNumber::everyScreenAgrees()
{
    QFETCH(QString, locale);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    // summary() and allowanceLine() get no locale argument, so they can follow the row's locale
    // only through the default.
    QLocale::setDefault(QLocale(locale));

    // The cloud allowance, in the account menu and in the settings' account card.
    const CloudQuota quota { u"words"_qs, 0, 2'000'000, value, std::nullopt, false };
    QCOMPARE(quota.summary(), text + u" words left this week"_qs);
    QCOMPARE(SettingsView::allowanceLine(quota), text + u" Cloud words left this week"_qs);

    // The Home screen: the statistics strip writes small and negative figures whole.
    if (value < 10'000)
        QCOMPARE(HomeFigures::compact(value, QLocale(locale)), text);
    QCOMPARE(HomeFigures::dayWordsText(value, QLocale(locale)), text + u" words"_qs);
    QCOMPARE(HomeFigures::remainingText(value, QLocale(locale)), text + u" words to the next"_qs);
    HomeStatsStrip strip;
    HomeStatsStrip::Figures figures;
    figures.wordsThisWeek = value;
    figures.wordsAllTime = value;
    strip.show(figures, QLocale(locale));
    // These cells must show the whole number for each row, seven digits included, while compact()
    // is held to that only below 10'000.
    QCOMPARE(strip.cells().at(0).first, text);
    QCOMPARE(strip.cells().at(3).first, text);

    // The collection: a locked card's footnotes and the share card's footer.
    if (value > 0) {
        // Negative rows stay out, as a milestone needs a positive count. With 1,234 as the
        // threshold and 0 reached, the footnote reads "1,234 words" while another milestone is
        // next, and "1,234 words to go" when this one is passed as the next.
        Milestone later { value, u"a test"_qs, u"star"_qs, { u"test"_qs, u"Test"_qs, u"plain"_qs } };
        const Milestone next { value * 2, u"another test"_qs, u"star"_qs, { u"next"_qs, u"Next"_qs, u"plain"_qs } };
        QCOMPARE(CollectionEntry::milestone(later, 0, next).footnote, std::optional(text + u" words"_qs));
        QCOMPARE(CollectionEntry::milestone(later, 0, later).footnote, std::optional(text + u" words to go"_qs));
        QCOMPARE(CollectionEntry::milestone(later, 0, next).share.footer, text + u" words dictated"_qs);
    }
}

void TestLocalizedNumber::zeroPadded_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("en_US one digit") << u"en_US"_qs << qint64(7) << u"07"_qs;
    QTest::newRow("en_US zero") << u"en_US"_qs << qint64(0) << u"00"_qs;
    QTest::newRow("en_US two digits") << u"en_US"_qs << qint64(42) << u"42"_qs;
    QTest::newRow("en_US more digits, ungrouped") << u"en_US"_qs << qint64(12345) << u"12345"_qs;
    // The padding zero has to come from the locale's digits too: 7 becomes U+0660 U+0667, not a
    // Latin 0 before an Arabic digit.
    QTest::newRow("ar_EG one digit") << u"ar_EG"_qs << qint64(7) << u"\u0660\u0667"_qs;
    QTest::newRow("fa_IR one digit") << u"fa_IR"_qs << qint64(7) << u"\u06F0\u06F7"_qs;
}

void TestLocalizedNumber::zeroPadded()
{
    QFETCH(QString, locale);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    // The 2 is a minimum width: 7 becomes 07, while 12345 keeps its five digits.
    QCOMPARE(LocalizedNumber::zeroPadded(value, 2, QLocale(locale)), text);
}

void TestLocalizedNumber::oneFraction_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Seconds are divided by 3600: 7200 gives 2, without a decimal part, and 5400 gives 1.5.
    QTest::newRow("en_US whole hours") << u"en_US"_qs << qint64(7200) << u"2 hours left this month"_qs;
    QTest::newRow("en_US a fraction") << u"en_US"_qs << qint64(5400) << u"1.5 hours left this month"_qs;
    QTest::newRow("de_DE a fraction") << u"de_DE"_qs << qint64(5400) << u"1,5 hours left this month"_qs;
    QTest::newRow("es_ES 4-digit hours") << u"es_ES"_qs << qint64(3600 * 1234) << u"1234 hours left this month"_qs;
    // 3600 * 12345 + 1800 seconds are 12345.5 hours, which needs the group separator and the
    // decimal comma in one number.
    QTest::newRow("es_ES 5-digit hours, a fraction")
        << u"es_ES"_qs << qint64(3600 * 12345 + 1800) << u"12.345,5 hours left this month"_qs;
    QTest::newRow("pl_PL 5-digit hours") << u"pl_PL"_qs << qint64(3600 * 12345)
                                         << u"12"_qs + nbsp + u"345 hours left this month"_qs;
}

void TestLocalizedNumber::oneFraction()
{
    QFETCH(QString, locale);
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    // A quota counted in seconds is summed up in hours per month, where the one counted in words
    // speaks of the week.
    const CloudQuota quota { u"seconds"_qs, 0, 0, seconds, std::nullopt, false };
    QCOMPARE(quota.summary(), text);
}

QTEST_MAIN(TestLocalizedNumber)
#include "tst_LocalizedNumber.moc"
