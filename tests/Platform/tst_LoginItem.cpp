/*
 * Checks the autostart entry that makes the program a login item, working in temporary folders
 * instead of the user's own. One test takes an item through registering and unregistering and
 * reads the file in between, and another makes registering fail. The quoting cases compare only
 * the generated text, without registering anything.
 */
#include "Platform/Linux/AutostartLoginItem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLoginItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registerAndUnregister();
    void unwritableFolderFails();
    void executablePathIsQuoted_data();
    void executablePathIsQuoted();
};

void TestLoginItem::registerAndUnregister()
{
    QTemporaryDir config;
    // The autostart folder does not exist yet, so registering has to create it.
    AutostartLoginItem item(config.filePath(u"autostart"_qs), u"/usr/bin/tavro"_qs);
    QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    QCOMPARE(item.status(), LoginItem::Status::enabled);
    QFile entry(config.filePath(u"autostart/com.tavro.app.desktop"_qs));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // The newlines on both sides pin the whole line, so extra arguments or a missing quote would
    // fail.
    QVERIFY(text.contains("\nExec=\"/usr/bin/tavro\"\n"));
    item.unregisterItem();
    QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    item.unregisterItem(); // nothing to remove is no failure
}

void TestLoginItem::unwritableFolderFails()
{
    // A plain file where the folder should be: unwritable even for root, who ignores modes.
    QTemporaryDir config;
    QFile blocker(config.filePath(u"autostart"_qs));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartLoginItem item(config.filePath(u"autostart"_qs), u"/usr/bin/tavro"_qs);
    try {
        // Failure is reported by an exception, whose message must name the folder; the status
        // afterwards must not claim a registration.
        item.registerItem();
        QFAIL("registering must fail");
    } catch (const LoginItem::Error &error) {
        QVERIFY(error.localizedDescription().contains(config.filePath(u"autostart"_qs)));
    }
    QCOMPARE(item.status(), LoginItem::Status::notRegistered);
}

void TestLoginItem::executablePathIsQuoted_data()
{
    // The path, and the Exec line: quoted, with ", `, $ and \ escaped for the command line,
    // backslashes escaped once more for the entry's string value, and % doubled (a field code
    // otherwise).
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    // In the file, $ becomes \\$: one backslash for the command line, doubled for the string
    // value. A backslash in the path becomes two in the first step and four in the second.
    QTest::newRow("everything") << u"/opt/My Apps/$HOME/ta\"v`ro\\x"_qs
                                << u"Exec=\"/opt/My Apps/\\\\$HOME/ta\\\\\"v\\\\`ro\\\\\\\\x\""_qs;
    QTest::newRow("spaces") << u"/home/a b/Tavro App/tavro"_qs << u"Exec=\"/home/a b/Tavro App/tavro\""_qs;
    QTest::newRow("quote") << u"/opt/\"q\"/tavro"_qs << u"Exec=\"/opt/\\\\\"q\\\\\"/tavro\""_qs;
    QTest::newRow("percent") << u"/opt/100%/tavro"_qs << u"Exec=\"/opt/100%%/tavro\""_qs;
    QTest::newRow("field code") << u"/opt/%f %u/tavro"_qs << u"Exec=\"/opt/%%f %%u/tavro\""_qs;
}

void TestLoginItem::executablePathIsQuoted()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    AutostartLoginItem item(u"/tmp/x"_qs, executable);
    QVERIFY2(item.entryText().contains(u"\n"_qs + exec + u"\n"_qs), qPrintable(item.entryText()));
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_LoginItem.moc"
