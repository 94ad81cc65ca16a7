/*
 * Runs UserDefaults against real files in temporary folders and checks what reaches the disk as
 * well as what the object returns. Most tests write through one object and read back through a
 * second one on the same path, since the first could answer from memory without having saved.
 * Damaged files are written by hand first, then opened, and the folder is searched for the copy
 * moved aside. Unwritable paths are made by clearing permission bits or by placing a file where
 * the folder belongs, and the log and the signals show how the failure is reported.
 */
#include "Foundation/UserDefaults.h"
#include "support/FileModesApply.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>
#include <functional>

// Qt Test calls the private slots one after another. A slot whose name ends in _data runs first
// and fills a table, and the slot of the same name then runs once per row. A failing check returns
// from its slot at once, so later lines of that run are skipped.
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
    void damagedFileIsMovedAsideKeepingWhatCanBeRead_data();
    void damagedFileIsMovedAsideKeepingWhatCanBeRead();
    void readOnlySettingsWarnOnce_data();
    void readOnlySettingsWarnOnce();
    void failedWritesSayWhyAndAreRetried_data();
    void failedWritesSayWhyAndAreRetried();
};

void TestUserDefaults::valuesKeepTheirTypeAcrossReopen()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first assignment also has to create it.
    const QString path = dir.filePath(u"sub/settings.json"_qs);
    {
        // The block destroys the writing object before the file is opened again, so whatever is
        // read below came from the disk.
        UserDefaults defaults(path);
        defaults.setValue(u"flag"_qs, true);
        defaults.setValue(u"days"_qs, 30);
        defaults.setValue(u"ratio"_qs, 0.25);
        defaults.setValue(u"mode"_qs, u"clean"_qs);
        // The blob starts with a zero byte, so its length is given: two control bytes and the
        // seven characters of {"k":1} make 9. Without the length the array would end at the first
        // byte and be empty. The text inside also looks like JSON and must still come back as
        // plain bytes.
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
    // A missing key gives an empty optional, which callers can tell apart from a stored false.
    QVERIFY(!reopened.boolValue(u"missing"_qs).has_value());
}

// Each row stores one value and says which readers may return it. Nothing is converted: 1 is not a
// bool, 1.5 is not cut to an integer, and the texts "true" and "7" stay strings.
void TestUserDefaults::typedReadersRefuseOtherTypes_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("isBool");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<bool>("isString");
    QTest::newRow("bool") << QVariant(false) << true << false << false;
    QTest::newRow("integer") << QVariant(1) << false << true << false;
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
    // The temporary object is gone at the end of this statement, so the next one has to load the
    // value, and its type, from the file.
    UserDefaults(path).setValue(u"key"_qs, stored);
    UserDefaults defaults(path);
    // Only the presence of a value is compared. That matters for the row storing false, where
    // testing the value itself would look like a refusal.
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
    // With the file deleted, its return after the next line proves that assigning an equal value
    // still writes. A shortcut for unchanged values would leave the path empty and the signal
    // count at 1.
    QFile::remove(path);
    defaults.setValue(u"k"_qs, 1);
    QVERIFY(QFile::exists(path));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), u"k"_qs);
    defaults.remove(u"k"_qs);
    QCOMPARE(changed.count(), 3);
    // A fresh object shows that the removal reached the file and not just the memory of the first
    // object.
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
    // Opens the file to other users on purpose. The next assignment must tighten it again, so
    // privacy is restored on later writes too and not just set when the file is created.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    defaults.setValue(u"k"_qs, false);
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    // The owner must keep write access, or the tightening would lock the program out of its own
    // settings.
    QVERIFY(QFile::permissions(path) & QFileDevice::WriteOwner);
}

void TestUserDefaults::damagedFileGivesDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    // Closing flushes the text to disk, which has to happen before UserDefaults reads the path.
    file.close();
    UserDefaults defaults(path);
    QVERIFY(!defaults.boolValue(u"k"_qs).has_value());
    // A damaged start must not block later saving: the new value replaces the unreadable text and
    // survives a reopen.
    defaults.setValue(u"k"_qs, true);
    QCOMPARE(UserDefaults(path).boolValue(u"k"_qs), std::optional<bool>(true));
}

// Each row holds a damaged text and the keys that can be rescued from it. Members count from the
// start up to the first damage. In the row with "tru" the later "n": 3 is whole but still lost,
// because reading stops at "b". A list cut in the middle is dropped entirely instead of being kept
// as ["x"], and a root that is not an object yields nothing.
void TestUserDefaults::damagedFileIsMovedAsideKeepingWhatCanBeRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("cut inside a value") << QByteArray(R"({"a": true, "n": 3, "s": "hel)")
                                        << QStringList { u"a"_qs, u"n"_qs };
    // The text ends right after the 3, with no comma or brace behind it, and the number still
    // counts as complete.
    QTest::newRow("cut after a value") << QByteArray("{\n  \"a\": true,\n  \"n\": 3")
                                       << QStringList { u"a"_qs, u"n"_qs };
    QTest::newRow("cut inside a list") << QByteArray(R"({"a": true, "l": ["x", "y)") << QStringList { u"a"_qs };
    QTest::newRow("a damaged member") << QByteArray(R"({"a": true, "b": tru, "n": 3})") << QStringList { u"a"_qs };
    QTest::newRow("text after the object")
        << QByteArray(R"({"a": true, "n": 3}}x)") << QStringList { u"a"_qs, u"n"_qs };
    QTest::newRow("not JSON") << QByteArray("hasCompletedOnboarding = true") << QStringList();
    QTest::newRow("an array") << QByteArray(R"([{"a": true}])") << QStringList();
    QTest::newRow("a text") << QByteArray(R"("a")") << QStringList();
}

void TestUserDefaults::damagedFileIsMovedAsideKeepingWhatCanBeRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // Set up before the object exists, because the warning is expected while the file is being
    // loaded.
    LogCapture log("com.tavro.app.Persistence");
    {
        UserDefaults defaults(path);
        QStringList found;
        // The value is compared as well as the key, so a member rescued with a wrong value would
        // be missing from the list and fail the check.
        if (defaults.boolValue(u"a"_qs) == std::optional<bool>(true))
            found << u"a"_qs;
        if (defaults.integerValue(u"n"_qs) == std::optional<qint64>(3))
            found << u"n"_qs;
        QCOMPARE(found, kept);
        QVERIFY(!defaults.contains(u"b"_qs) && !defaults.contains(u"s"_qs) && !defaults.contains(u"l"_qs));
    }

    // The damaged text is kept, byte for byte, beside the new file.
    const QStringList aside = QDir(dir.path()).entryList({ u"settings.json.corrupt-*"_qs });
    QCOMPARE(aside.size(), 1);
    // The name must end in at least ten digits and nothing else.
    QVERIFY2(QRegularExpression(u"^settings\\.json\\.corrupt-\\d{10,}$"_qs).match(aside[0]).hasMatch(),
        qPrintable(aside[0]));
    QFile moved(dir.filePath(aside[0]));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), content);

    const QStringList warnings = log.messages(u"com.tavro.app.Persistence"_qs);
    QCOMPARE(warnings.size(), 1);
    // The warning has to name the file set aside, so that a user can find the old settings.
    QVERIFY2(warnings[0].contains(aside[0]), qPrintable(warnings[0]));

    // What was kept is in the new, private file; the next start finds nothing damaged.
    QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    // Loading the repaired file must not repeat the rescue: the counts below stay at one file
    // aside and one warning.
    UserDefaults reopened(path);
    QCOMPARE(reopened.boolValue(u"a"_qs), kept.contains(u"a"_qs) ? std::optional<bool>(true) : std::nullopt);
    QCOMPARE(QDir(dir.path()).entryList({ u"settings.json.corrupt-*"_qs }).size(), 1);
    QCOMPARE(log.messages(u"com.tavro.app.Persistence"_qs).size(), 1);
}

void TestUserDefaults::readOnlySettingsWarnOnce_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

void TestUserDefaults::readOnlySettingsWarnOnce()
{
    QFETCH(bool, folderReadOnly);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Tavro"_qs);
    const QString path = folder + u"/settings.json"_qs;
    // In the folder case no settings file exists, so the save fails on creating one. In the file
    // case a writable file is made first and locked afterwards.
    if (folderReadOnly) {
        QVERIFY(QDir().mkpath(folder));
    } else {
        UserDefaults(path).setValue(u"k"_qs, true);
    }
    const QString locked = folderReadOnly ? folder : path;
    const QFileDevice::Permissions before = QFile::permissions(locked);
    QVERIFY(QFile::setPermissions(locked, before & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser)));

    LogCapture log("com.tavro.app.Persistence");
    {
        FileModesApply modes;
        UserDefaults defaults(path);
        // Three changes in a row fail to reach the disk, yet a single warning is expected for all
        // of them.
        defaults.setValue(u"k"_qs, false);
        defaults.setValue(u"other"_qs, 1);
        defaults.remove(u"k"_qs);
        // The values of this run are still there to be read.
        QCOMPARE(defaults.integerValue(u"other"_qs), std::optional<qint64>(1));
    }
    // Permissions go back before the log is checked, since a failing check would leave the slot
    // with the path still locked.
    QFile::setPermissions(locked, before);
    const QStringList warnings = log.messages(u"com.tavro.app.Persistence"_qs);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(u"read-only"_qs), qPrintable(warnings[0]));
}

void TestUserDefaults::failedWritesSayWhyAndAreRetried_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("cause");
    QTest::newRow("read-only file") << u"file"_qs << u"the file or its folder is read-only"_qs;
    QTest::newRow("read-only folder") << u"folder"_qs << u"the file or its folder is read-only"_qs;
    QTest::newRow("a file where the folder goes") << u"not a folder"_qs << u"its folder is a file, not a folder"_qs;
}

void TestUserDefaults::failedWritesSayWhyAndAreRetried()
{
    QFETCH(QString, blocked);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Tavro"_qs);
    const QString path = folder + u"/settings.json"_qs;
    // Holds the step that clears the obstacle, so the checks below are the same for all rows. The
    // lambdas copy their paths and permissions, because those locals end with their branch.
    std::function<void()> unblock;
    if (blocked == u"not a folder"_qs) {
        QFile stray(folder);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        unblock = [folder] { QFile::remove(folder); };
    } else {
        // Unlike the read-only test above, the folder row also has a settings file already, so
        // replacing an existing file is what fails there.
        UserDefaults(path).setValue(u"k"_qs, true);
        const QString locked = blocked == u"folder"_qs ? folder : path;
        const QFileDevice::Permissions before = QFile::permissions(locked);
        QVERIFY(QFile::setPermissions(locked, before & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser)));
        unblock = [locked, before] { QFile::setPermissions(locked, before); };
    }

    FileModesApply modes;
    UserDefaults defaults(path);
    QSignalSpy failed(&defaults, &UserDefaults::writeFailed);
    defaults.setValue(u"kept"_qs, 7);
    // Checked before retrySave() is called, so the one signal belongs to the assignment.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), cause);
    QVERIFY(!defaults.isSaved());
    // While the obstacle stands a retry reports false, and the value stays waiting for the next
    // attempt.
    QVERIFY(!defaults.retrySave());

    // Once the way is clear, the value that waited reaches the file.
    unblock();
    QVERIFY(defaults.retrySave());
    QCOMPARE(UserDefaults(path).integerValue(u"kept"_qs), std::optional<qint64>(7));
}

// Starts the tests with a QCoreApplication, so no display is needed. The generated moc source is
// included below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_UserDefaults.moc"
