#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// `cmake --install` of this build tree puts the program, its desktop entry and its icon where
// desktops look for them.
class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programAndDesktopEntry();
};

void TestInstall::programAndDesktopEntry()
{
    const QString cmake = QStandardPaths::findExecutable(u"cmake"_qs);
    QVERIFY(!cmake.isEmpty());
    const QString buildTree = QDir(QCoreApplication::applicationDirPath()).filePath(u".."_qs);
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, { u"--install"_qs, buildTree, u"--prefix"_qs, prefix.path() });
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QFileInfo program(prefix.filePath(u"bin/tavro"_qs));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());

    const QString entryPath = prefix.filePath(u"share/applications/com.tavro.app.desktop"_qs);
    QVERIFY(QFileInfo(entryPath).isFile());
    QFile file(entryPath);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), u"[Desktop Entry]"_qs);
    for (const QString &expected : { u"Type=Application"_qs, u"Name=Tavro"_qs, u"Exec=tavro"_qs,
             u"Categories=Utility;Accessibility;"_qs, u"Terminal=false"_qs, u"Icon=com.tavro.app"_qs })
        QVERIFY2(lines.contains(expected), qPrintable(expected));

    // The entry names its icon by the application id; the scalable icon theme folder holds it.
    QVERIFY(QFileInfo(prefix.filePath(u"share/icons/hicolor/scalable/apps/com.tavro.app.svg"_qs)).isFile());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_Install.moc"
