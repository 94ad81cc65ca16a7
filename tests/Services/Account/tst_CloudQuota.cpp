/*
 * Checks how a quota is read from JSON and how it is put into words. The decoding rows feed raw
 * JSON through fromJSON, where an empty optional stands for a rejected reply. The summary rows
 * build a quota directly and compare its text under an English and a German default locale. That
 * default is shared by the whole process, so the test saves it before switching.
 */
#include "Services/Account/CloudQuota.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

// Lets a test table column hold the optional and QFETCH read it back by type.
Q_DECLARE_METATYPE(std::optional<CloudQuota>)

namespace {

// The quota that the shared JSON members in decoding_data describe; the numbers here and there
// must change together.
CloudQuota words(std::optional<QString> resetsAt = std::nullopt)
{
    return CloudQuota { u"words"_qs, 100, 2000, 1900, std::move(resetsAt), false };
}

} // namespace

// Qt Test pairs each slot with the one named the same plus _data, and runs it once per row of that
// table.
class TestCloudQuota : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decoding_data();
    void decoding();
    void summary_data();
    void summary();
};

void TestCloudQuota::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<CloudQuota>>("expected");
    // Has no braces, so each row can append members, starting with a comma, before closing the
    // object.
    const QByteArray base = R"("unit":"words","used":100,"limit":2000,"remaining":1900)";
    QTest::newRow("without resetsAt") << "{" + base + R"(,"exhausted":false})" << std::optional(words());
    QTest::newRow("resetsAt null") << "{" + base + R"(,"resetsAt":null,"exhausted":false})" << std::optional(words());
    // The text is compared character by character, so parsing and reformatting the milliseconds or
    // the +01:00 offset would fail here.
    QTest::newRow("resetsAt kept as sent")
        << "{" + base + R"(,"resetsAt":"2026-03-09T00:00:00.000+01:00","exhausted":false})"
        << std::optional(words(u"2026-03-09T00:00:00.000+01:00"_qs));
    QTest::newRow("unknown keys ignored")
        << "{" + base + R"(,"exhausted":false,"plan":"pro","extra":{"a":1}})" << std::optional(words());
    // 5000000000 exceeds 4294967295, the largest unsigned 32-bit value, so a narrower integer
    // anywhere on the way would change it.
    QTest::newRow("seconds, exhausted, beyond 32 bits")
        << QByteArray(R"({"unit":"seconds","used":5000000000,"limit":5000000000,"remaining":0,"exhausted":true})")
        << std::optional(CloudQuota { u"seconds"_qs, 5000000000, 5000000000, 0, std::nullopt, true });
    // A missing or null exhausted rejects the whole quota, whereas a missing or null resetsAt only
    // leaves that field empty.
    QTest::newRow("without exhausted") << "{" + base + "}" << std::optional<CloudQuota>();
    QTest::newRow("without unit") << QByteArray(R"({"used":1,"limit":2,"remaining":1,"exhausted":false})")
                                  << std::optional<CloudQuota>();
    QTest::newRow("exhausted null") << "{" + base + R"(,"exhausted":null})" << std::optional<CloudQuota>();
    QTest::newRow("used as text") << QByteArray(
        R"({"unit":"words","used":"100","limit":2000,"remaining":1900,"exhausted":false})")
                                  << std::optional<CloudQuota>();
    QTest::newRow("used with a fraction")
        << QByteArray(R"({"unit":"words","used":100.5,"limit":2000,"remaining":1900,"exhausted":false})")
        << std::optional<CloudQuota>();
    QTest::newRow("exhausted as a number") << "{" + base + R"(,"exhausted":0})" << std::optional<CloudQuota>();
    QTest::newRow("resetsAt as a number")
        << "{" + base + R"(,"resetsAt":12,"exhausted":false})" << std::optional<CloudQuota>();
    // resets_at counts as one more unknown key: the quota still decodes, with resetsAt empty.
    QTest::newRow("snake case is not converted")
        << "{" + base + R"(,"resets_at":"2026-03-09","exhausted":false})" << std::optional(words());
    QTest::newRow("not an object") << QByteArray("[1,2]") << std::optional<CloudQuota>();
}

void TestCloudQuota::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<CloudQuota>, expected);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Malformed JSON in a row must fail here, or it could pass as an expected rejection.
    QVERIFY(!document.isNull());
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QCOMPARE(CloudQuota::fromJSON(value), expected);
}

void TestCloudQuota::summary_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("words, grouped") << u"words"_qs << qint64(1900) << u"1,900 words left this week"_qs
                                    << u"1.900 words left this week"_qs;
    QTest::newRow("one word, still plural")
        << u"words"_qs << qint64(1) << u"1 words left this week"_qs << u"1 words left this week"_qs;
    // The unit match is case-sensitive: anything but the exact "words" here is taken as seconds,
    // so 7200 / 3600 gives 2 hours, and the period becomes the month.
    QTest::newRow("Words with a capital counts hours")
        << u"Words"_qs << qint64(7200) << u"2 hours left this month"_qs << u"2 hours left this month"_qs;
    QTest::newRow("one and a half hours")
        << u"seconds"_qs << qint64(5400) << u"1.5 hours left this month"_qs << u"1,5 hours left this month"_qs;
    // 4000 / 3600 is 1.11, shown to one decimal.
    QTest::newRow("4000 s") << u"seconds"_qs << qint64(4000) << u"1.1 hours left this month"_qs
                            << u"1,1 hours left this month"_qs;
    // Exactly half a tenth: to the even tenth.
    QTest::newRow("900 s, half down to even")
        << u"seconds"_qs << qint64(900) << u"0.2 hours left this month"_qs << u"0,2 hours left this month"_qs;
    // 2700 / 3600 is 0.75, midway between 0.7 and 0.8; 8 is the even digit. The 900 s row has 0.25
    // and goes down to 0.2.
    QTest::newRow("2700 s, half up to even")
        << u"seconds"_qs << qint64(2700) << u"0.8 hours left this month"_qs << u"0,8 hours left this month"_qs;
    QTest::newRow("180 s, half to zero") << u"seconds"_qs << qint64(180) << u"0 hours left this month"_qs
                                         << u"0 hours left this month"_qs;
    QTest::newRow("nothing left") << u"seconds"_qs << qint64(0) << u"0 hours left this month"_qs
                                  << u"0 hours left this month"_qs;
    // A negative remainder is not clamped to zero.
    QTest::newRow("sign kept") << u"seconds"_qs << qint64(-5400) << u"-1.5 hours left this month"_qs
                               << u"-1,5 hours left this month"_qs;
    QTest::newRow("thousands of hours") << u"seconds"_qs << qint64(36000000) << u"10,000 hours left this month"_qs
                                        << u"10.000 hours left this month"_qs;
}

void TestCloudQuota::summary()
{
    QFETCH(QString, unit);
    QFETCH(qint64, remaining);
    QFETCH(QString, english);
    QFETCH(QString, german);
    // Used and limit are zero, so the expected text can only come from remaining, not from limit
    // minus used.
    const CloudQuota quota { unit, 0, 0, remaining, std::nullopt, false };
    const QLocale before;
    // summary() takes no locale, so the default is what selects the separators; the wording stays
    // English under de_DE too.
    QLocale::setDefault(QLocale(u"en_US"_qs));
    QCOMPARE(quota.summary(), english);
    QLocale::setDefault(QLocale(u"de_DE"_qs));
    QCOMPARE(quota.summary(), german);
    QLocale::setDefault(before);
}

QTEST_GUILESS_MAIN(TestCloudQuota)
#include "tst_CloudQuota.moc"
