#include "Platform/LoginItem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLoginItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registerAndUnregister();
    void unwritableFolderFails();
    void executablePathIsQuoted();
};

void TestLoginItem::registerAndUnregister()
{
    QTemporaryDir config;
    AutostartLoginItem item(config.filePath(u"autostart"_qs), u"/usr/bin/tavro"_qs);
    QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    QCOMPARE(item.status(), LoginItem::Status::enabled);
    QFile entry(config.filePath(u"autostart/com.tavro.app.desktop"_qs));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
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
        item.registerItem();
        QFAIL("registering must fail");
    } catch (const LoginItem::Error &error) {
        QVERIFY(error.localizedDescription().contains(config.filePath(u"autostart"_qs)));
    }
    QCOMPARE(item.status(), LoginItem::Status::notRegistered);
}

void TestLoginItem::executablePathIsQuoted()
{
    AutostartLoginItem item(u"/tmp/x"_qs, u"/opt/My Apps/$HOME/ta\"v`ro\\x"_qs);
    QVERIFY(item.entryText().contains(u"\nExec=\"/opt/My Apps/\\\\$HOME/ta\\\\\"v\\\\`ro\\\\\\\\x\"\n"_qs));
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_LoginItem.moc"
