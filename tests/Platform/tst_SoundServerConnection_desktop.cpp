// The process's one connection to the sound server, against a server of the test's own that it
// may freeze, kill and start again, and take the microphone from.
#include "Platform/Linux/PulseAudio.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/SoundPlayer.h"
#include "support/SoundServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::optional<QString> defaultSource()
{
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    if (!server)
        return std::nullopt;
    return server->defaultSource;
}

bool hasSource(const QString &name)
{
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    return server && server->source(name).has_value();
}

// How many recordings clients hold on the server (the relay of the microphone is none).
qsizetype clientRecordings(const SoundServer &server)
{
    const QStringList outputs = server.pactl({ u"list"_qs, u"short"_qs, u"source-outputs"_qs })->split(u'\n');
    return std::ranges::count_if(outputs, [](const QString &line) { return line.contains(u"protocol-native"_qs); });
}

// A recording from `device` (empty: the default input) that counts the frames it hears. The count
// is shared with the capture thread, which nobody waits for and which may hand over one more read
// after a stop.
struct Recording
{
    PulseAudioInput &input;
    std::shared_ptr<std::atomic<qint64>> heard = std::make_shared<std::atomic<qint64>>(0);
    QString error;

    qint64 frames() const { return *heard; }

    bool start(const QString &device)
    {
        const AudioFormat format = input.inputFormat(device);
        if (!(format.sampleRate > 0))
            return false;
        return input.start(
            device, format, 1024, [heard = heard](const float *, qsizetype count, double) { *heard += count; }, &error);
    }
};

// Milliseconds a call took on this thread.
template <typename Call> double millisecondsOf(Call call)
{
    QElapsedTimer timer;
    timer.start();
    call();
    return double(timer.nsecsElapsed()) / 1e6;
}

void printFigures(const char *what, QList<double> figures)
{
    std::ranges::sort(figures);
    std::printf("%s: median %.2f ms, %.2f to %.2f ms over %lld\n", what, figures[figures.size() / 2], figures.first(),
        figures.last(), static_cast<long long>(figures.size()));
}

} // namespace

class TestSoundServerConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void followsTheServersInputs();
    void aMonitorIsNeverRecorded_data();
    void aMonitorIsNeverRecorded();
    void aRecordingStaysOnItsMicrophone();
    void openingARecordingIsQuick();
    void aFrozenServerHoldsNoCallerUp();
    void aServerHeldStillIsToldWithoutAsking();
    void noRecordingOutlivesItsEnd_data();
    void noRecordingOutlivesItsEnd();
    void aServerThatRestartsIsFoundAgain();
    void aMissingServerIsToldFromOneThatDoesNotAnswer();

private:
    SoundServer m_server;
};

void TestSoundServerConnection::initTestCase()
{
    QVERIFY(m_server.start());
    // Before anything of the process reaches for the sound server.
    const QProcessEnvironment client = m_server.clientEnvironment();
    for (const QString &name : client.keys())
        qputenv(qPrintable(name), client.value(name).toLocal8Bit());
}

void TestSoundServerConnection::followsTheServersInputs()
{
    // The first look finds the server: nothing needs to have asked before.
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    QVERIFY(server);
    QCOMPARE(server->defaultSource, u"mic"_qs);
    QCOMPARE(server->microphone(QString())->description, u"Microphone"_qs);
    QVERIFY(server->source(u"feed.monitor"_qs)->isMonitor);
    QVERIFY(MicrophoneProbe::system().inputDeviceOpens());

    std::atomic<int> changes = 0;
    const PulseAudio::StateWatch watch([&] { ++changes; });
    const std::optional<QString> module
        = m_server.pactl({ u"load-module"_qs, u"module-null-source"_qs, u"source_name=plugged"_qs });
    QVERIFY(module);
    QTRY_VERIFY_WITH_TIMEOUT(hasSource(u"plugged"_qs), 2000);
    // The watch is told on the connection's thread after the state it reads has changed.
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 2000);
    // The list keeps the server's order: the new input comes last.
    QCOMPARE(PulseAudio::state()->sources.last().name, u"plugged"_qs);

    const int before = changes;
    QVERIFY(m_server.pactl({ u"unload-module"_qs, *module }));
    QTRY_VERIFY_WITH_TIMEOUT(!hasSource(u"plugged"_qs), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(changes > before, 2000);
}

void TestSoundServerConnection::aMonitorIsNeverRecorded_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QStringList>("undo");
    QTest::newRow("the microphone is unplugged: the default falls back to the monitor")
        << QString() << QStringList { u"unload-module"_qs, u"module-remap-source"_qs } << QStringList();
    QTest::newRow("the monitor is made the default input")
        << QString() << QStringList { u"set-default-source"_qs, u"feed.monitor"_qs }
        << QStringList { u"set-default-source"_qs, u"mic"_qs };
    QTest::newRow("the monitor is chosen") << u"feed.monitor"_qs << QStringList() << QStringList();
}

void TestSoundServerConnection::aMonitorIsNeverRecorded()
{
    QFETCH(QString, device);
    QFETCH(QStringList, change);
    QFETCH(QStringList, undo);
    if (!change.isEmpty()) {
        QVERIFY(m_server.pactl(change));
        QTRY_COMPARE_WITH_TIMEOUT(defaultSource(), std::optional<QString>(u"feed.monitor"_qs), 2000);
    }

    PulseAudioInput input;
    QCOMPARE(input.inputFormat(device).sampleRate, 0.0);
    QString error;
    QVERIFY(!input.start(
        device, AudioFormat { 48000, 1 }, 1024, [](const float *, qsizetype, double) {}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!PulseAudio::RecordStream::open(device, 48000, 1, nullptr));
    // A microphone is there to dictate with unless it was unplugged, whatever the default is.
    QCOMPARE(MicrophoneProbe::system().inputDeviceOpens(), !change.contains(u"unload-module"_qs));
    // Nothing of the program records on the server.
    QCOMPARE(clientRecordings(m_server), 0);

    // With the microphone back, it is recorded.
    if (change.contains(u"unload-module"_qs))
        QVERIFY(m_server.plugMicrophone());
    else if (!undo.isEmpty())
        QVERIFY(m_server.pactl(undo));
    QTRY_COMPARE_WITH_TIMEOUT(defaultSource(), std::optional<QString>(u"mic"_qs), 2000);
    QVERIFY(MicrophoneProbe::system().inputDeviceOpens());
    Recording recording { input };
    QVERIFY2(recording.start(QString()), qPrintable(recording.error));
    QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > 4800, 2000);
    input.stop();
}

void TestSoundServerConnection::aRecordingStaysOnItsMicrophone()
{
    PulseAudioInput input;
    QSignalSpy interrupted(&input, &AudioInput::interrupted);
    QSignalSpy changed(&input, &AudioInput::devicesChanged);
    Recording recording { input };
    QVERIFY2(recording.start(QString()), qPrintable(recording.error));
    QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > 0, 2000);

    // The microphone goes while recording: the recording ends, rather than go on from the
    // output's monitor the default input falls back to.
    QVERIFY(m_server.unplugMicrophone());
    QTRY_COMPARE_WITH_TIMEOUT(interrupted.size(), 1, 2000);
    // Ended by its input, not by the server.
    QVERIFY2(!interrupted.at(0).at(1).toBool(), qPrintable(interrupted.at(0).at(0).toString()));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(clientRecordings(m_server), 0);
    input.stop();

    QVERIFY(m_server.plugMicrophone());
    QTRY_COMPARE_WITH_TIMEOUT(defaultSource(), std::optional<QString>(u"mic"_qs), 2000);
}

void TestSoundServerConnection::openingARecordingIsQuick()
{
    PulseAudioInput input;
    QList<double> opening;
    QList<double> firstAudio;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer sinceStart;
        const auto heardAt = std::make_shared<std::atomic<qint64>>(-1);
        const AudioFormat format = input.inputFormat(QString());
        sinceStart.start();
        QString error;
        QVERIFY2(input.start(
                     QString(), format, qsizetype(format.sampleRate) / 100,
                     [heardAt, sinceStart](const float *, qsizetype, double) {
                         qint64 none = -1;
                         heardAt->compare_exchange_strong(none, sinceStart.nsecsElapsed());
                     },
                     &error),
            qPrintable(error));
        opening.append(double(sinceStart.nsecsElapsed()) / 1e6);
        QTRY_VERIFY_WITH_TIMEOUT(*heardAt >= 0, 2000);
        firstAudio.append(double(*heardAt) / 1e6);
        input.stop();
    }
    printFigures("Opening a recording (on the calling thread)", opening);
    printFigures("From the opening to the first 10 ms of audio", firstAudio);
}

void TestSoundServerConnection::aFrozenServerHoldsNoCallerUp()
{
    PulseAudioInput input;
    Recording recording { input };
    QVERIFY2(recording.start(QString()), qPrintable(recording.error));
    QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > 0, 2000);
    std::unique_ptr<SoundPlayer> player = SoundPlayer::create();

    // Each of these answers at once from what the server last said, or leaves the waiting to a
    // thread of its own. A call that waited for the frozen server would not return at all.
    m_server.freeze(true);
    QList<std::pair<const char *, double>> calls;
    calls.append({ "stopping the recording", millisecondsOf([&] { input.stop(); }) });
    calls.append({ "the inputs", millisecondsOf([&] { QVERIFY(!input.devices().isEmpty()); }) });
    calls.append({ "the default input", millisecondsOf([&] { QCOMPARE(input.defaultDeviceId(), u"mic"_qs); }) });
    // The probe asks the server for a round trip, and gives it half a second: unanswered, the
    // microphone is not there to be had, and the user is told the server does not answer.
    calls.append({ "the probe", millisecondsOf([&] { QVERIFY(!MicrophoneProbe::system().inputDeviceOpens()); }) });
    calls.append({ "starting a recording", millisecondsOf([&] { QVERIFY(recording.start(QString())); }) });
    calls.append({ "a cue", millisecondsOf([&] { QVERIFY(player->play(u"start"_qs)); }) });
    calls.append({ "another cue", millisecondsOf([&] { QVERIFY(player->play(u"stop"_qs)); }) });
    QTest::qWait(300);
    calls.append({ "stopping a recording that never began", millisecondsOf([&] { input.stop(); }) });
    calls.append({ "ending the player", millisecondsOf([&] { player.reset(); }) });
    m_server.freeze(false);

    for (const auto &[what, ms] : calls) {
        std::printf("With the server frozen, %s took %.2f ms\n", what, ms);
        // Not a speed target: far above what any of them takes on a busy machine (the probe's half
        // second for the server's answer aside), and far below the forever of a waiting stop.
        QVERIFY2(ms < (std::strcmp(what, "the probe") == 0 ? 1000 : 500), what);
    }

    // Thawed, the server records again.
    const qint64 before = recording.frames();
    QVERIFY2(recording.start(QString()), qPrintable(recording.error));
    QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > before + 4800, 3000);
    input.stop();
}

// Nothing records and nobody asks: a server held still is told all the same, and so is its coming
// back.
void TestSoundServerConnection::aServerHeldStillIsToldWithoutAsking()
{
    QCOMPARE(PulseAudio::presence(), PulseAudio::Presence::answering);
    std::atomic<int> changes = 0;
    const PulseAudio::StateWatch watch([&] { ++changes; });
    m_server.freeze(true);
    auto thaw = qScopeGuard([&] { m_server.freeze(false); });
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::notAnswering, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 1000);
    const int before = changes;
    thaw.dismiss();
    m_server.freeze(false);
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::answering, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(changes > before, 1000);
}

void TestSoundServerConnection::noRecordingOutlivesItsEnd_data()
{
    QTest::addColumn<bool>("openedWhileHeld");
    // How long the server stays held still; the longest outlasts the time the library gives the
    // server to answer a request.
    QTest::addColumn<int>("heldMs");
    QTest::newRow("opened while the server is held still, then stopped") << true << 2500;
    QTest::newRow("the server held still while recording, the recording ended by it") << false << 2500;
    QTest::newRow("opened while the server is held still past the library's wait for an answer") << true << 35000;
}

// However the server was held still while a recording was open, once it runs again no recording of
// the program's is left on it.
void TestSoundServerConnection::noRecordingOutlivesItsEnd()
{
    QFETCH(bool, openedWhileHeld);
    QFETCH(int, heldMs);
    PulseAudioInput input;
    QSignalSpy interrupted(&input, &AudioInput::interrupted);
    Recording recording { input };
    auto thaw = qScopeGuard([&] { m_server.freeze(false); });
    if (openedWhileHeld) {
        m_server.freeze(true);
        QVERIFY2(recording.start(QString()), qPrintable(recording.error));
        QTest::qWait(300);
        input.stop();
    } else {
        QVERIFY2(recording.start(QString()), qPrintable(recording.error));
        QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > 0, 2000);
        m_server.freeze(true);
        // A second of quiet, then three of a round trip unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(interrupted.size(), 1, 8000);
        QVERIFY(interrupted.at(0).at(1).toBool());
    }
    // A duration: the server held still.
    QTest::qWait(heldMs);
    thaw.dismiss();
    m_server.freeze(false);
    // The server has worked through what the program asked of it while it was held once it answers
    // a round trip asked after that.
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::checkPresence(), PulseAudio::Presence::answering, 4000);
    QTRY_COMPARE_WITH_TIMEOUT(clientRecordings(m_server), 0, 2000);
    // And stays so.
    QTest::qWait(500);
    QCOMPARE(clientRecordings(m_server), 0);
    input.stop();
}

void TestSoundServerConnection::aServerThatRestartsIsFoundAgain()
{
    std::atomic<int> changes = 0;
    const PulseAudio::StateWatch watch([&] { ++changes; });
    m_server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!PulseAudio::state(), 2000);
    // The watch is told on the connection's thread after the state it reads has changed.
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 2000);
    PulseAudioInput input;
    QCOMPARE(input.inputFormat(QString()).sampleRate, 0.0);
    QVERIFY(!MicrophoneProbe::system().inputDeviceOpens());

    QVERIFY(m_server.start());
    QTRY_COMPARE_WITH_TIMEOUT(defaultSource(), std::optional<QString>(u"mic"_qs), 3000);
    Recording recording { input };
    QVERIFY2(recording.start(QString()), qPrintable(recording.error));
    QTRY_VERIFY_WITH_TIMEOUT(recording.frames() > 4800, 2000);
    input.stop();
}

// What the probe says while the server is gone, and while something takes the connection at the
// server's address and never answers it (as a server held still or hung does): neither is a
// missing microphone, and each is told from the other. A server that answers again is found.
void TestSoundServerConnection::aMissingServerIsToldFromOneThatDoesNotAnswer()
{
    using Availability = MicrophoneProbe::Availability;
    std::atomic<int> changes = 0;
    const PulseAudio::StateWatch watch([&] { ++changes; });
    m_server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::absent, 2000);
    QCOMPARE(MicrophoneProbe::system().availability(), Availability::noSoundServer);
    // The watch is told on the connection's thread after the state it reads has changed.
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 2000);

    // A listener at the server's address that takes connections (the system queues them) and
    // reads nothing: the connection tried again waits for an answer that never comes.
    const QString address = m_server.clientEnvironment().value(u"PULSE_SERVER"_qs).mid(int(qstrlen("unix:")));
    QFile::remove(address);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(address);
    QVERIFY(size_t(path.size()) < sizeof(where.sun_path));
    std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof(where)) == 0);
    QVERIFY(::listen(listener, 16) == 0);
    changes = 0;
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::notAnswering, 5000);
    QCOMPARE(MicrophoneProbe::system().availability(), Availability::soundServerNotAnswering);
    QVERIFY(!PulseAudio::state());
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 2000);

    // It goes: the waiting connection fails, and the server is missing again.
    closeListener.dismiss();
    ::close(listener);
    QFile::remove(address);
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::absent, 5000);
    QCOMPARE(MicrophoneProbe::system().availability(), Availability::noSoundServer);

    QVERIFY(m_server.start());
    QTRY_COMPARE_WITH_TIMEOUT(PulseAudio::presence(), PulseAudio::Presence::answering, 5000);
    QCOMPARE(MicrophoneProbe::system().availability(), Availability::microphone);
    QVERIFY(m_server.unplugMicrophone());
    QTRY_COMPARE_WITH_TIMEOUT(MicrophoneProbe::system().availability(), Availability::noMicrophone, 5000);
    QVERIFY(m_server.plugMicrophone());
}

QTEST_GUILESS_MAIN(TestSoundServerConnection)
#include "tst_SoundServerConnection_desktop.moc"
