/*
 * Checks a settings store that keeps typed values in a JSON file, mostly by writing through one
 * UserDefaults and reading through a second one opened on the same path. The second object can
 * know only what reached the disk, so a match proves the value and its type were saved, not just
 * remembered. Each test makes its own temporary folder, so the tests share no state and can run in
 * any order.
 */
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestUserDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesKeepTheirTypeAcrossReopen();
    void typedReadersRefuseOtherTypes_data();
    void typedReadersRefuseOtherTypes();
    void everyAssignmentWritesAndSignals();
    void fileIsPrivate();
    void damagedFileGivesDefaults();
};

void TestUserDefaults::valuesKeepTheirTypeAcrossReopen()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write has to create it.
    const QString path = dir.filePath(u"sub/settings.json"_qs);
    {
        UserDefaults defaults(path);
        defaults.setValue(u"flag"_qs, true);
        defaults.setValue(u"days"_qs, 30);
        defaults.setValue(u"ratio"_qs, 0.25);
        defaults.setValue(u"mode"_qs, u"clean"_qs);
        // The length is given because the data starts with a zero byte: without it, QByteArray
        // would stop there and hold nothing. The 9 counts the two control bytes and the seven
        // characters of {"k":1}.
        defaults.setValue(u"blob"_qs, QByteArray("\x00\x01{\"k\":1}", 9));
        defaults.setValue(u"list"_qs, QStringList { u"a"_qs, u"b"_qs });
    }
    UserDefaults reopened(path);
    QCOMPARE(reopened.boolValue(u"flag"_qs), std::optional<bool>(true));
    QCOMPARE(reopened.integerValue(u"days"_qs), std::optional<qint64>(30));
    QCOMPARE(reopened.doubleValue(u"ratio"_qs), std::optional<double>(0.25));
    QCOMPARE(reopened.stringValue(u"mode"_qs), std::optional<QString>(u"clean"_qs));
    QCOMPARE(reopened.dataValue(u"blob"_qs), std::optional<QByteArray>(QByteArray("\x00\x01{\"k\":1}", 9)));
    QCOMPARE(reopened.stringListValue(u"list"_qs), std::optional<QStringList>(QStringList { u"a"_qs, u"b"_qs }));
    QVERIFY(!reopened.contains(u"missing"_qs));
    // A missing key reads as no value, which a caller can tell from a stored false.
    QVERIFY(!reopened.boolValue(u"missing"_qs).has_value());
}

void TestUserDefaults::typedReadersRefuseOtherTypes_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("isBool");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<bool>("isString");
    // False is stored on purpose: the test compares has_value(), so a reader that confused false
    // with absent would fail here.
    QTest::newRow("bool") << QVariant(false) << true << false << false;
    QTest::newRow("integer") << QVariant(1) << false << true << false;
    // 1.5 must be refused by the integer reader, not rounded to 1 or 2.
    QTest::newRow("fraction") << QVariant(1.5) << false << false << false;
    QTest::newRow("string that looks like a bool") << QVariant(u"true"_qs) << false << false << true;
    QTest::newRow("string that looks like a number") << QVariant(u"7"_qs) << false << false << true;
}

void TestUserDefaults::typedReadersRefuseOtherTypes()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, isBool);
    QFETCH(bool, isInteger);
    QFETCH(bool, isString);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    // This temporary object is gone at the end of the statement, so the readers below work from
    // the file.
    UserDefaults(path).setValue(u"key"_qs, stored);
    UserDefaults defaults(path);
    QCOMPARE(defaults.boolValue(u"key"_qs).has_value(), isBool);
    QCOMPARE(defaults.integerValue(u"key"_qs).has_value(), isInteger);
    QCOMPARE(defaults.stringValue(u"key"_qs).has_value(), isString);
}

void TestUserDefaults::everyAssignmentWritesAndSignals()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    UserDefaults defaults(path);
    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    defaults.setValue(u"k"_qs, 1);
    // With the file gone, only a real second write can bring it back, although the value assigned
    // is the same 1.
    QFile::remove(path);
    defaults.setValue(u"k"_qs, 1);
    QVERIFY(QFile::exists(path));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), u"k"_qs);
    defaults.remove(u"k"_qs);
    QCOMPARE(changed.count(), 3);
    // Opened while the first object still lives, so the removal must already be on disk.
    QVERIFY(!UserDefaults(path).contains(u"k"_qs));
}

void TestUserDefaults::fileIsPrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    UserDefaults defaults(path);
    defaults.setValue(u"k"_qs, true);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    // Opens the file to others by hand, to show that the next write takes that access away again.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    defaults.setValue(u"k"_qs, false);
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    // A file that is missing or has no permissions would also pass the check above; this rules
    // both out.
    QVERIFY(QFile::permissions(path) & QFileDevice::WriteOwner);
}

void TestUserDefaults::damagedFileGivesDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    // Closing flushes the text, so the store opened next finds the broken JSON on disk.
    file.close();
    UserDefaults defaults(path);
    QVERIFY(!defaults.boolValue(u"k"_qs).has_value());
    // The damage must not block saving: a new write leaves a file that a fresh object can read.
    defaults.setValue(u"k"_qs, true);
    QCOMPARE(UserDefaults(path).boolValue(u"k"_qs), std::optional<bool>(true));
}

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_UserDefaults.moc"
