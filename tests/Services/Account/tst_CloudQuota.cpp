#include "Services/Account/CloudQuota.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<CloudQuota>)

namespace {

CloudQuota words(std::optional<QString> resetsAt = std::nullopt)
{
    return CloudQuota { u"words"_qs, 100, 2000, 1900, std::move(resetsAt), false };
}

} // namespace

class TestCloudQuota : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decoding_data();
    void decoding();
};

void TestCloudQuota::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<CloudQuota>>("expected");
    const QByteArray base = R"("unit":"words","used":100,"limit":2000,"remaining":1900)";
    QTest::newRow("without resetsAt") << "{" + base + R"(,"exhausted":false})" << std::optional(words());
    QTest::newRow("resetsAt null") << "{" + base + R"(,"resetsAt":null,"exhausted":false})" << std::optional(words());
    QTest::newRow("resetsAt kept as sent")
        << "{" + base + R"(,"resetsAt":"2026-03-09T00:00:00.000+01:00","exhausted":false})"
        << std::optional(words(u"2026-03-09T00:00:00.000+01:00"_qs));
    QTest::newRow("unknown keys ignored")
        << "{" + base + R"(,"exhausted":false,"plan":"pro","extra":{"a":1}})" << std::optional(words());
    QTest::newRow("seconds, exhausted, beyond 32 bits")
        << QByteArray(R"({"unit":"seconds","used":5000000000,"limit":5000000000,"remaining":0,"exhausted":true})")
        << std::optional(CloudQuota { u"seconds"_qs, 5000000000, 5000000000, 0, std::nullopt, true });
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
    QTest::newRow("snake case is not converted")
        << "{" + base + R"(,"resets_at":"2026-03-09","exhausted":false})" << std::optional(words());
    QTest::newRow("not an object") << QByteArray("[1,2]") << std::optional<CloudQuota>();
}

void TestCloudQuota::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<CloudQuota>, expected);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(!document.isNull());
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QCOMPARE(CloudQuota::fromJSON(value), expected);
}

QTEST_GUILESS_MAIN(TestCloudQuota)
#include "tst_CloudQuota.moc"
