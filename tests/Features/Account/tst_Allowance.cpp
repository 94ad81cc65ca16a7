/*
 * Checks the calculations behind the allowance tile as plain function calls, without a view, clock
 * or event loop. Most tests are tables: a _data slot lists inputs with the expected result, and
 * the slot of the same name runs once for each row. Locale and time zone are passed in as
 * arguments, so the results do not depend on the machine. Input that cannot be used gives an empty
 * optional or zero segments, not an error.
 */
#include "Features/Account/Allowance.h"
#include "Models/LocalizedNumber.h"

#include <QTest>

// The allowance tile's rules: lit segments, figures, the reset caption and "Member since".
class TestAllowance : public QObject
{
    Q_OBJECT

    const QLocale english { QLocale::English, QLocale::UnitedStates };

private Q_SLOTS:
    // The share used is scaled to 30 segments, rounded to the nearest and kept within 0 to 30:
    // 1,000 of 2,000 gives 15, while 5,000 of 2,000 would be 75 and stays at 30.
    void litSegments_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("lit");
        QTest::newRow("none used") << qint64(0) << qint64(2000) << 0;
        QTest::newRow("half used") << qint64(1000) << qint64(2000) << 15;
        // 1 of 60 is exactly 0.5 segments and becomes 1; in the next row 1 of 61 is about 0.49 and
        // becomes 0.
        QTest::newRow("exactly half a segment rounds up") << qint64(1) << qint64(60) << 1;
        QTest::newRow("just under half a segment") << qint64(1) << qint64(61) << 0;
        QTest::newRow("all used") << qint64(2000) << qint64(2000) << 30;
        QTest::newRow("used above the limit") << qint64(5000) << qint64(2000) << 30;
        QTest::newRow("used negative") << qint64(-500) << qint64(2000) << 0;
        // A limit of zero or less has no meaningful share, so nothing is lit and no division by
        // zero may happen.
        QTest::newRow("limit 0") << qint64(100) << qint64(0) << 0;
        QTest::newRow("limit negative") << qint64(100) << qint64(-10) << 0;
    }
    void litSegments()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(int, lit);
        QCOMPARE(Allowance::litSegments(used, limit), lit);
    }

    // The unit decides which number counts. For "words" it is what remains; for "seconds" and
    // "audio" it is the amount used, taken as seconds and shown in hours with at most one decimal.
    void figures_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("text");
        QTest::newRow("words left, grouped")
            << u"words"_qs << qint64(7655) << qint64(12345) << u"12,345 cloud words left"_qs;
        QTest::newRow("words: used plays no part")
            << u"words"_qs << qint64(999999) << qint64(0) << u"0 cloud words left"_qs;
        QTest::newRow("an hour and a half")
            << u"seconds"_qs << qint64(5400) << qint64(0) << u"1.5 hours used this month"_qs;
        QTest::newRow("one hour, no fraction, no singular")
            << u"seconds"_qs << qint64(3600) << qint64(0) << u"1 hours used this month"_qs;
        // 100 seconds is about 0.03 hours, which rounds to 0.0 and is written without the decimal.
        QTest::newRow("under a twentieth of an hour")
            << u"seconds"_qs << qint64(100) << qint64(0) << u"0 hours used this month"_qs;
        QTest::newRow("many hours, grouped")
            << u"audio"_qs << qint64(3600 * 1234) << qint64(0) << u"1,234 hours used this month"_qs;
    }
    void figures()
    {
        QFETCH(QString, unit);
        QFETCH(qint64, used);
        QFETCH(qint64, remaining);
        QFETCH(QString, text);
        const CloudQuota quota { unit, used, 20000, remaining, std::nullopt, false };
        QCOMPARE(Allowance::cloudFigure(quota, english).text(), text);
    }

    void localFigureAndLocale()
    {
        // A figure keeps its number apart from its words, and the second part carries the space
        // between them. The extra parentheses keep the macro from splitting its arguments at the
        // comma inside the braces.
        QCOMPARE(
            Allowance::localFigure(1234567, english), (Allowance::Figure { u"1,234,567"_qs, u" words this week"_qs }));
        // Another locale's grouping and decimal mark.
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(LocalizedNumber::grouped(12345, german), u"12.345"_qs);
        // 5,400 seconds is 1.5 hours. This function returns the number alone, without the words
        // that follow it in the figure.
        QCOMPARE(Allowance::hours(5400, german), u"1,5"_qs);
    }

    // The offset in the text only fixes the instant; the zone column decides which day is named.
    // Text that is not a full date and time with Z or an offset written with a colon gives no
    // caption.
    void resetCaption_data()
    {
        QTest::addColumn<std::optional<QString>>("resetsAt");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<std::optional<QString>>("caption");
        const std::optional<QString> sunday = u"resets Sunday, Mar 1"_qs;
        const std::optional<QString> none;
        QTest::newRow("UTC") << std::optional(u"2026-03-01T00:00:00.000Z"_qs) << u"UTC"_qs << sunday;
        // Midnight UTC on March 1 is 19:00 on February 28 in New York, five hours behind in
        // winter.
        QTest::newRow("west of UTC: the Saturday before")
            << std::optional(u"2026-03-01T00:00:00.000Z"_qs) << u"America/New_York"_qs
            << std::optional(u"resets Saturday, Feb 28"_qs);
        QTest::newRow("without fractional seconds") << std::optional(u"2026-03-01T00:00:00Z"_qs) << u"UTC"_qs << sunday;
        QTest::newRow("with an offset") << std::optional(u"2026-03-01T01:00:00.000+01:00"_qs) << u"UTC"_qs << sunday;
        QTest::newRow("with a negative offset, no fraction")
            << std::optional(u"2026-02-28T19:00:00-05:00"_qs) << u"UTC"_qs << sunday;
        QTest::newRow("long fraction") << std::optional(u"2026-03-01T00:00:00.123456Z"_qs) << u"UTC"_qs << sunday;
        QTest::newRow("the furthest offset east")
            << std::optional(u"2026-03-01T14:00:00+14:00"_qs) << u"UTC"_qs << sunday;
        QTest::newRow("the furthest offset west")
            << std::optional(u"2026-02-28T10:00:00-14:00"_qs) << u"UTC"_qs << sunday;
        // 15:00 at +15:00 is the same instant as the accepted rows, midnight UTC, so it is refused
        // for the offset alone. The next row does the same on the other side: 09:59 plus 14:01 is
        // midnight.
        QTest::newRow("offset beyond +14:00") << std::optional(u"2026-03-01T15:00:00+15:00"_qs) << u"UTC"_qs << none;
        QTest::newRow("offset beyond -14:00") << std::optional(u"2026-02-28T09:59:00-14:01"_qs) << u"UTC"_qs << none;
        QTest::newRow("offset of 23 hours") << std::optional(u"2026-03-01T23:00:00+23:00"_qs) << u"UTC"_qs << none;
        QTest::newRow("offset minutes beyond 59")
            << std::optional(u"2026-03-01T00:00:00+01:60"_qs) << u"UTC"_qs << none;
        QTest::newRow("missing") << none << u"UTC"_qs << none;
        QTest::newRow("date only") << std::optional(u"2026-03-01"_qs) << u"UTC"_qs << none;
        QTest::newRow("no zone") << std::optional(u"2026-03-01T00:00:00.000"_qs) << u"UTC"_qs << none;
        // February 30 must be refused, not carried over into March.
        QTest::newRow("no such day") << std::optional(u"2026-02-30T00:00:00.000Z"_qs) << u"UTC"_qs << none;
        QTest::newRow("offset without colon") << std::optional(u"2026-03-01T00:00:00+0100"_qs) << u"UTC"_qs << none;
        QTest::newRow("empty fraction") << std::optional(u"2026-03-01T00:00:00.Z"_qs) << u"UTC"_qs << none;
        QTest::newRow("text") << std::optional(u"next month"_qs) << u"UTC"_qs << none;
        QTest::newRow("empty") << std::optional(QString()) << u"UTC"_qs << none;
    }
    void resetCaption()
    {
        QFETCH(std::optional<QString>, resetsAt);
        QFETCH(QString, zone);
        QFETCH(std::optional<QString>, caption);
        QCOMPARE(Allowance::resetCaption(resetsAt, english, QTimeZone(zone.toLatin1())), caption);
    }

    void memberSince()
    {
        // Half an hour before midnight UTC on the last day of October. Berlin is an hour ahead by
        // then, so it is 00:30 on November 1 there.
        const QDateTime created(QDate(2026, 10, 31), QTime(23, 30), QTimeZone::utc());
        QCOMPARE(Allowance::memberSince(created, english, QTimeZone::utc()), u"Oct 2026"_qs);
        // The month in the user's time zone: already November east of UTC.
        QCOMPARE(Allowance::memberSince(created, english, QTimeZone("Europe/Berlin")), u"Nov 2026"_qs);
    }

    void shownQuota_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hasQuota");
        QTest::addColumn<bool>("cloud");
        QTest::newRow("signed in with an allowance") << true << true << true;
        QTest::newRow("signed in, none known yet") << true << false << false;
        // Holding a quota is not enough: once signed out it must not be shown, even if it has not
        // been cleared.
        QTest::newRow("signed out, an allowance still held") << false << true << false;
        QTest::newRow("signed out, none") << false << false << false;
    }
    void shownQuota()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, hasQuota);
        QFETCH(bool, cloud);
        const std::optional<CloudQuota> quota
            = hasQuota ? std::optional(CloudQuota { u"words"_qs, 1, 2, 1, std::nullopt, false }) : std::nullopt;
        // Only presence is compared, so the numbers in the quota above have no bearing on the
        // result.
        QCOMPARE(Allowance::shownQuota(signedIn, quota).has_value(), cloud);
    }
};

// These rules need no widgets, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestAllowance)
#include "tst_Allowance.moc"
