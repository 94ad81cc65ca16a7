#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/ProcessLines.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// The whole road with the real program: a held right Alt, speech into the microphone, and the
// words written into another application's text field.
namespace {
constexpr unsigned kRightAltKeycode = 108;
const QString kEarlierClipboard = u"The user's earlier clipboard"_qs;

QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The application in front: a window with one text field. Reports "ready", every change of its
// text, and on request what its clipboard holds.
int runTarget(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(u"Road target"_qs);
    field.resize(600, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", qPrintable(encode(text)));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&field] {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "clipboard")
            std::printf("clipboard %s\n", qPrintable(encode(QGuiApplication::clipboard()->text())));
        else if (command == "activate") {
            field.raise();
            field.activateWindow();
            field.setFocus();
            std::printf("activated\n");
        } else if (command == "quit")
            QCoreApplication::quit();
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    QGuiApplication::clipboard()->setText(kEarlierClipboard);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldShortcutWritesTheSpokenWordsIntoTheFrontApplication();
};

void TestRoad::heldShortcutWritesTheSpokenWordsIntoTheFrontApplication()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    QVERIFY2(QFile::exists(program), qPrintable(program));
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();

    TemporaryHome home;
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(home.configHome() + u"/Tavro"_qs));
    QFile settings(home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"hasCompletedOnboarding": true})");
    settings.close();

    QProcess target;
    ProcessLines targetLines(target);
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QCoreApplication::applicationFilePath(), { u"--road-target"_qs });
    QVERIFY(!targetLines.take(u"ready"_qs, 10000).isNull());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    environment.remove(u"QT_QPA_PLATFORM"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"XDG_CONFIG_HOME"_qs, home.configHome());
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());
    environment.insert(u"XDG_CACHE_HOME"_qs, home.path() + u"/cache"_qs);
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
    QProcess tavro;
    tavro.setProcessEnvironment(environment);
    tavro.setProcessChannelMode(QProcess::MergedChannels);
    ProcessLines tavroLines(tavro);
    tavro.start(program, {});
    const QString registered = tavroLines.take(u"com.tavro.app.Hotkeys: Hotkey registered"_qs, 20000);
    QVERIFY2(!registered.isNull(), qPrintable(tavroLines.all().join(u'\n')));
    QTest::qWait(500);

    target.write("activate\n");
    QVERIFY(!targetLines.take(u"activated"_qs, 5000).isNull());
    QTest::qWait(300);

    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XTestFakeKeyEvent(display, kRightAltKeycode, True, CurrentTime);
    XFlush(display);
    QTest::qWait(400);
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, clip.path });
    QVERIFY(player.waitForFinished(60000));
    QCOMPARE(player.exitCode(), 0);
    QTest::qWait(300);
    XTestFakeKeyEvent(display, kRightAltKeycode, False, CurrentTime);
    XFlush(display);
    QElapsedTimer sinceRelease;
    sinceRelease.start();

    QString text;
    for (QString report; !(report = targetLines.take(u"text "_qs, 15000)).isNull();) {
        text = QUrl::fromPercentEncoding(report.toUtf8());
        if (!text.isEmpty())
            break;
    }
    const qint64 arrival = sinceRelease.elapsed();
    std::printf("From the release of right Alt to the text in the front application: %lld ms\n",
        static_cast<long long>(arrival));
    QVERIFY2(!text.isEmpty(), qPrintable(tavroLines.all().join(u'\n')));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));

    // The session is in the store, with the delivered text.
    QTest::qWait(300);
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(home.dataHome() + u"/Tavro/Tavro.store"_qs));
        const auto sessions = store.mainContext().fetch<DictationSession>();
        QCOMPARE(sessions.size(), 1);
        QVERIFY(text.contains(sessions.first()->cleanTranscript().trimmed())
            || sessions.first()->cleanTranscript().contains(text.trimmed()));
    }

    // The user's clipboard is back once the paste is done.
    QTest::qWait(2000);
    target.write("clipboard\n");
    QCOMPARE(QUrl::fromPercentEncoding(targetLines.take(u"clipboard "_qs, 5000).toUtf8()), kEarlierClipboard);

    XCloseDisplay(display);
    tavro.terminate();
    tavro.waitForFinished(5000);
    target.write("quit\n");
    target.waitForFinished(5000);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--road-target") == 0)
        return runTarget(argc, argv);
    QApplication app(argc, argv);
    TestRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Road_desktop.moc"
