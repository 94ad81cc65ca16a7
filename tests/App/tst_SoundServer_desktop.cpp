#include "App/AppState.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Core/Hotkeys/TriggerStateMachine.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/ProgramWindows.h"
#include "support/SoundServer.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The real program and the sound server: every hold sounds its start cue, the server may stop
// during a dictation, start only after the program or hang, and the microphone may go while
// the program runs.
class TestSoundServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyHoldPlaysTheStartCue();
    void serverStoppingMidDictationDeliversWhatWasSaid();
    void aServerGoneInsideAHoldKeepsTheWordsSaidBefore_data();
    void aServerGoneInsideAHoldKeepsTheWordsSaidBefore();
    void serverStartedAfterTheProgramIsFoundByTheNextPress();
    void pressBeforeTheServersFirstAnswerRecords();
    void withNoMicrophoneAPressSaysSo_data();
    void withNoMicrophoneAPressSaysSo();
    void theSetupSaysWhatKeepsTheMicrophoneAway_data();
    void theSetupSaysWhatKeepsTheMicrophoneAway();
    void aMicrophoneThatGoesIsNotReplacedByTheSpeakers();
    void aMonitorAsTheDefaultGivesWayToAMicrophone_data();
    void aMonitorAsTheDefaultGivesWayToAMicrophone();
    void aHungServerHoldsNoPressUp();
    void aServerThatStopsAnsweringEndsTheDictationAndSaysSo_data();
    void aServerThatStopsAnsweringEndsTheDictationAndSaysSo();
    void aPressMeetingAServerHeldStillIsRefused_data();
    void aPressMeetingAServerHeldStillIsRefused();
};

// What the test desktop's sound server is as the program starts.
enum class ServerKind { none, frozen, noMicrophone, heldStillLater };

namespace {
constexpr int kRecordingRate = 16000;
// How long after letting go a press must come to be a press of its own: sooner, it would be
// taken as the second of a double tap, or fall in the pause after a stop that ignores presses.
constexpr int kBetweenPressesMs
    = int(1000 * std::max(TriggerStateMachine::Timing {}.doubleTapWindow, TriggerStateMachine::Timing {}.stopCooldown))
    + 100;

QProcessEnvironment withServer(const SoundServer &server)
{
    return server.clientEnvironment();
}

// The shortcut pressed and held until a dictation starts. A press while the previous dictation
// is still being written records at once, as the next dictation, which the program says begins
// once that one is written; a press the program refuses or ignores is made again.
class Presses
{
public:
    explicit Presses(FrontApplication::Program &tavro)
        : m_tavro(tavro)
    { }

    // The time of the accepted press, in ms of `clock`; -1 when none was.
    qint64 start(const QElapsedTimer &clock)
    {
        // Until the next dictation recorded has begun, a press is refused, and the line saying it
        // has begun would be taken for the press's own.
        for (; m_queued > 0; --m_queued) {
            if (m_tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 60000).isNull())
                return -1;
        }
        const QStringList outcomes = FrontApplication::recordingLines()
            << FrontApplication::logLine(Logger::app(), DictationFlow::cannotStartLog);
        for (int attempt = 0; attempt < 30; ++attempt) {
            const qint64 pressed = clock.elapsed();
            FrontApplication::pressRightAlt(true);
            // A press the program ignores says nothing; one it takes says so even on a loaded
            // machine well within this bound, and is not made twice.
            const int outcome = m_tavro.lines.takeAny(outcomes, 10000);
            if (outcome == 0 || outcome == 1) {
                m_queued += outcome;
                return pressed;
            }
            FrontApplication::pressRightAlt(false);
            // A duration, not an event: the time between two presses the program tells apart.
            QTest::qWait(kBetweenPressesMs);
        }
        return -1;
    }

private:
    FrontApplication::Program &m_tavro;
    int m_queued = 0;
};

// With the shortcut held, plays speech into the microphone for `ms`, then lets go: the rest of
// the line that closes the capture (its number of chunks first), null when none came.
QString speakAndLetGo(FrontApplication::Program &tavro, SoundServer &server, int ms)
{
    QProcess player;
    server.configure(player);
    player.start(u"paplay"_qs, { u"--device=feed"_qs, SpeechTestData::librivoxClips().first().path });
    const bool playing = QTest::qWaitFor([&] { return server.playing(player.processId()); }, 10000);
    if (playing)
        QTest::qWait(ms);
    FrontApplication::pressRightAlt(false);
    const QString stopped = playing
        ? tavro.lines.take(FrontApplication::logLine(Logger::audio(), AudioCaptureManager::stoppedLog) + u", "_qs, 5000)
        : QString();
    player.kill();
    player.waitForFinished(5000);
    return stopped;
}

// Starts the server, the front application in front and the program, until it can dictate.
bool startReady(SoundServer &server, FrontApplication::Window &target, FrontApplication::Program &tavro)
{
    return server.start() && target.start() && target.activate() && tavro.start(withServer(server))
        && tavro.waitForReadyToDictate(30000) && target.activate();
}

// Plays the sound file `path` into the server's output `sink` (by default the one whose monitor
// the microphone relays).
void playInto(QProcess &player, const SoundServer &server, const QString &path, const QString &sink = u"feed"_qs)
{
    server.configure(player);
    player.start(u"paplay"_qs, { u"--device="_qs + sink, path });
}

const QString noMicrophone = u"No microphone found — plug one in."_qs;
const QString noSoundServer = u"No sound server found — start PipeWire or PulseAudio."_qs;
const QString soundServerNotAnswering = u"The sound server isn't responding — restart it."_qs;

// How many elements on screen say `sentence`.
qsizetype saying(const std::vector<AtspiTree::Node> &nodes, const QString &sentence)
{
    return std::count_if(nodes.begin(), nodes.end(),
        [&](const AtspiTree::Node &node) { return node.name == sentence && node.has(ATSPI_STATE_SHOWING); });
}

// How many recordings programs hold on the server (the relay of the microphone is none).
qsizetype recordingsOn(const SoundServer &server)
{
    const QStringList outputs
        = server.pactl({ u"list"_qs, u"short"_qs, u"source-outputs"_qs }).value_or(QString()).split(u'\n');
    return std::ranges::count_if(outputs, [](const QString &line) { return line.contains(u"protocol-native"_qs); });
}

// How many elements on screen say that no microphone is there.
qsizetype sayingNoMicrophone(const std::vector<AtspiTree::Node> &nodes)
{
    return saying(nodes, noMicrophone);
}

// What the program's windows show of a missing microphone: the line that says what keeps it away
// (`sentence`: none plugged in, or the sound server), and anything that would have the user grant
// a permission for it, or says it otherwise.
struct MicrophoneTexts
{
    QString sentence = noMicrophone;
    bool noneFound = false;
    QStringList permissionTexts;
    // Other words for what keeps the microphone away than the one sentence every screen uses.
    QStringList otherSentences;

    void read(const std::vector<AtspiTree::Node> &nodes)
    {
        noneFound = noneFound || saying(nodes, sentence) > 0;
        for (const AtspiTree::Node &node : nodes) {
            const bool aboutIt = node.name.startsWith(u"No microphone"_qs)
                || node.name.startsWith(u"No sound server"_qs) || node.name.startsWith(u"The sound server"_qs);
            if (node.has(ATSPI_STATE_SHOWING) && aboutIt && !node.name.startsWith(sentence)
                && !otherSentences.contains(node.name))
                otherSentences.append(node.name);
            const bool permission = node.name.contains(u"Allow Microphone"_qs)
                || node.name.contains(u"still needs Microphone"_qs) || node.name.contains(u"Microphone access"_qs)
                || node.name.contains(u"Microphone permission"_qs) || node.name.contains(u"microphone available"_qs);
            if (permission && node.has(ATSPI_STATE_SHOWING) && !permissionTexts.contains(node.name))
                permissionTexts.append(node.name);
        }
    }
};

// The dictations the program has kept in its history.
qsizetype savedSessions(const FrontApplication::Program &tavro)
{
    ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(tavro.home.dataHome() + u"/Tavro/Tavro.store"_qs));
    return store.mainContext().fetch<DictationSession>().size();
}

// Holds the shortcut while the clip plays into the server's output `sink` and lets go after it;
// the text the front application then receives.
QString dictate(FrontApplication::Program &tavro, FrontApplication::Window &target, const SoundServer &server,
    const SpeechTestData::Clip &clip, const QString &sink = u"feed"_qs)
{
    QElapsedTimer clock;
    clock.start();
    if (Presses(tavro).start(clock) < 0)
        return QString();
    QProcess player;
    playInto(player, server, clip.path, sink);
    player.waitForFinished(60000);
    // The user lets go a moment after the last word: a pause of the user's, which no event marks.
    QTest::qWait(300);
    FrontApplication::pressRightAlt(false);
    return target.nextText(20000);
}

// How much of a stretch of audio is one frequency: 1 for a pure tone at it, near 0 for others.
double toneShare(const float *samples, qsizetype count, double frequency)
{
    const double w = 2 * M_PI * frequency / kRecordingRate;
    double real = 0, imaginary = 0, energy = 0;
    for (qsizetype i = 0; i < count; ++i) {
        real += samples[i] * std::cos(w * double(i));
        imaginary -= samples[i] * std::sin(w * double(i));
        energy += double(samples[i]) * samples[i];
    }
    if (energy <= 1e-9)
        return 0;
    return (real * real + imaginary * imaginary) / (double(count) * energy / 2);
}

// The start cues (a 1046.5 Hz note, then a 1568 Hz note) that begin within [from, to) ms: each
// is a run of frames of the high note with the low note just before it. The stop cue (1760 Hz)
// and the error cue are not counted.
QList<qint64> startCueOnsets(const QByteArray &recording, qint64 fromMs, qint64 toMs)
{
    const auto *samples = reinterpret_cast<const float *>(recording.constData());
    const qsizetype total = recording.size() / qsizetype(sizeof(float));
    const qsizetype first = std::max<qsizetype>(0, fromMs * kRecordingRate / 1000);
    const qsizetype last = std::min<qsizetype>(total, toMs * kRecordingRate / 1000);
    constexpr qsizetype frame = 400; // 25 ms
    constexpr qsizetype hop = frame / 2;
    constexpr qsizetype lowReach = kRecordingRate / 5; // the low note ends at most 200 ms before
    // A cue lasts 230 ms: a run of the high note that resumes within it (after a dropout on a
    // loaded machine) is the same cue.
    constexpr qsizetype cueLength = kRecordingRate / 4;
    QList<qint64> cues;
    qsizetype lastLow = -lowReach - 1;
    qsizetype lastOnset = -cueLength - 1;
    bool inHigh = false;
    for (qsizetype at = first; at + frame <= last; at += hop) {
        double energy = 0;
        for (qsizetype i = 0; i < frame; ++i)
            energy += double(samples[at + i]) * samples[at + i];
        const bool loud = std::sqrt(energy / frame) >= 0.01;
        if (loud && toneShare(samples + at, frame, 1046.5) > 0.5)
            lastLow = at;
        const bool high = loud && toneShare(samples + at, frame, 1568) > 0.5;
        if (high && !inHigh && at - lastLow <= lowReach && at - lastOnset > cueLength) {
            cues.append(at * 1000 / kRecordingRate);
            lastOnset = at;
        }
        inHigh = high;
    }
    return cues;
}

int startCuesIn(const QByteArray &recording, qint64 fromMs, qint64 toMs)
{
    return int(startCueOnsets(recording, fromMs, toMs).size());
}

} // namespace

void TestSoundServer::everyHoldPlaysTheStartCue()
{
    SoundServer server;
    QVERIFY(server.start());
    FrontApplication::Program tavro;
    // Ready to dictate, so that no dictation waits on the recogniser; the cues play through the
    // program's connection to the server.
    QVERIFY2(tavro.start(withServer(server)) && tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(tavro.process.processId()), 10000);

    // What the program plays on the output, as the user hears it.
    QTemporaryDir dir;
    const QString recordingPath = dir.filePath(u"output.raw"_qs);
    QProcess recorder;
    server.configure(recorder);
    recorder.setStandardOutputFile(recordingPath);
    recorder.start(u"parec"_qs,
        { u"--device=feed.monitor"_qs, u"--raw"_qs, u"--format=float32le"_qs, u"--rate=16000"_qs, u"--channels=1"_qs,
            u"--latency-msec=20"_qs });
    QVERIFY(recorder.waitForStarted());
    // The clock starts with the recording's first bytes; what was recorded by then is where
    // the clock's zero lies in the recording.
    QElapsedTimer clock;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recordingPath).size() > 0, 5000);
    clock.start();
    const auto recordedMs
        = [&] { return QFileInfo(recordingPath).size() / qint64(sizeof(float)) * 1000 / kRecordingRate; };
    const qint64 zero = recordedMs();
    // The recording flows, with half a second of it before the first press.
    QTRY_VERIFY_WITH_TIMEOUT(recordedMs() >= zero + 500, 5000);

    QList<std::pair<qint64, qint64>> holds;
    Presses presses(tavro);
    for (int i = 0; i < 12; ++i) {
        const qint64 pressed = presses.start(clock);
        QVERIFY2(pressed >= 0, qPrintable(tavro.logText()));
        // A hold of a second, well past a tap: the time is what the user does.
        QTest::qWait(1000);
        FrontApplication::pressRightAlt(false);
        holds.append({ pressed, clock.elapsed() });
        const bool stopped = !tavro.takeLog(Logger::app(), DictationFlow::dictationStoppedLog, 5000).isNull();
        if (!stopped)
            std::printf("%s\n", qPrintable(tavro.logText()));
        QVERIFY2(stopped, qPrintable(u"hold %1"_qs.arg(i + 1)));
    }
    // Until the recording holds the time after the last release in which its cue is looked for.
    QTRY_VERIFY_WITH_TIMEOUT(recordedMs() >= zero + holds.last().second + 500, 5000);
    recorder.terminate();
    QVERIFY(recorder.waitForFinished(5000));

    QFile file(recordingPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    // When the start cues were heard, and the holds, in ms of the clock, for a failure to show.
    const QList<qint64> onsets = startCueOnsets(recording, 0, zero + clock.elapsed() + 1000);
    QStringList heard;
    for (const qint64 onset : onsets)
        heard.append(QString::number(onset - zero));
    QStringList held;
    for (const auto &[pressed, released] : holds)
        held.append(u"%1-%2"_qs.arg(pressed).arg(released));
    const QString times = u"start cues at %1 ms for holds at %2"_qs.arg(heard.join(u' '), held.join(u' '));
    QStringList missing;
    for (qsizetype i = 0; i < holds.size(); ++i) {
        // The cue follows the press once the tap window has passed; a busy machine may delay it.
        if (startCuesIn(recording, zero + holds[i].first, zero + holds[i].second + 500) == 0)
            missing.append(QString::number(i + 1));
    }
    std::printf("Holds without the start cue: %s\n", missing.isEmpty() ? "none" : qPrintable(missing.join(u", ")));
    QVERIFY2(missing.isEmpty(), qPrintable(u"no start cue on holds "_qs + missing.join(u", ") + u"; "_qs + times));
    // One start cue per hold in the whole recording: the stop cues are told apart from it.
    QVERIFY2(onsets.size() == holds.size(), qPrintable(times));
}

void TestSoundServer::serverStoppingMidDictationDeliversWhatWasSaid()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));

    QElapsedTimer clock;
    clock.start();
    QVERIFY2(Presses(tavro).start(clock) >= 0, qPrintable(tavro.logText()));
    QProcess player;
    server.configure(player);
    player.start(u"paplay"_qs, { u"--device=feed"_qs, clip.path });
    QTRY_VERIFY_WITH_TIMEOUT(server.playing(player.processId()), 10000);
    // Two seconds of speech reach the microphone before the server goes: a duration.
    QTest::qWait(2000);
    server.kill();

    // The dictation ends by itself as an interruption, with its notice, and nothing crashes.
    const QString interrupted
        = tavro.lines.take(FrontApplication::logLine(Logger::app(), DictationFlow::interruptedLog) + u": "_qs, 5000);
    // The microphone is still there: the sound server is what went.
    QCOMPARE(interrupted, u"The sound server stopped, so Tavro stopped. What you'd said so far was kept."_qs);
    // The user lets go a moment after the notice: a pause of the user's, which no event marks.
    QTest::qWait(300);
    FrontApplication::pressRightAlt(false);
    player.waitForFinished(5000);

    // The words said before the server went are delivered.
    const QString text = target.nextText(20000);
    std::printf("Delivered after the sound server stopped: \"%s\"\n", qPrintable(text));
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    QStringList said = SpeechTestData::words(text);
    // The recogniser's dictionary spells "mister" as the title.
    said.replaceInStrings(QRegularExpression(u"^mr$"_qs), u"mister"_qs);
    const QStringList reference = SpeechTestData::words(clip.reference);
    const auto known = std::ranges::count_if(said, [&](const QString &word) { return reference.contains(word); });
    // A loaded machine starts the player late and hears less, and a cut word is often misheard.
    QVERIFY2(known >= 1 && known * 3 >= said.size(), qPrintable(text));
    QVERIFY2(said.size() < reference.size(), qPrintable(text));
    QVERIFY(tavro.process.state() == QProcess::Running);
}

void TestSoundServer::aServerGoneInsideAHoldKeepsTheWordsSaidBefore_data()
{
    QTest::addColumn<bool>("letGoBefore");
    QTest::newRow("let go before the server went") << true;
    QTest::newRow("held as the server went") << false;
}

// The program's main thread held still over a press and the speech after it, and the sound server
// gone before it runs again: the press, read after the server went, records what the microphone
// heard from it on, and the words are written; still held as the server went, the user is told.
void TestSoundServer::aServerGoneInsideAHoldKeepsTheWordsSaidBefore()
{
    QFETCH(bool, letGoBefore);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));
    QProcess player;
    auto stopPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished(5000);
    });
    {
        HeldThread held(pid_t(tavro.process.processId()), std::chrono::milliseconds(15000));
        QVERIFY(held.held());
        QTest::qWait(200);
        FrontApplication::pressRightAlt(true);
        playInto(player, server, clip.path);
        QTRY_VERIFY_WITH_TIMEOUT(server.playing(player.processId()), 10000);
        // Three seconds of speech: a duration.
        QTest::qWait(3000);
        if (letGoBefore) {
            FrontApplication::pressRightAlt(false);
            QTest::qWait(500);
        }
        server.kill();
        QVERIFY(held.waitForRelease(30000));
    }
    if (!letGoBefore) {
        const QString interrupted = tavro.lines.take(
            FrontApplication::logLine(Logger::app(), DictationFlow::interruptedLog) + u": "_qs, 10000);
        QCOMPARE(interrupted, PlatformTexts::Dictation::soundServerStopped.toString());
        QTest::qWait(300);
        FrontApplication::pressRightAlt(false);
    }
    const QString text = target.nextText(30000);
    std::printf("%s: \"%s\"\n", QTest::currentDataTag(), qPrintable(text));
    const QStringList reference = SpeechTestData::words(clip.reference);
    const QStringList said = SpeechTestData::words(text);
    const auto known = std::ranges::count_if(said, [&](const QString &word) { return reference.contains(word); });
    QVERIFY2(known >= 2, qPrintable(text + u"\n"_qs + tavro.logText()));
    if (letGoBefore)
        QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::interruptedLog), qPrintable(tavro.logText()));
    QVERIFY(tavro.process.state() == QProcess::Running);
}

void TestSoundServer::serverStartedAfterTheProgramIsFoundByTheNextPress()
{
    SoundServer server;
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(withServer(server)), qPrintable(tavro.logText()));
    QVERIFY(!tavro.lines
                 .take(FrontApplication::logLine(Logger::permissions(), PermissionsManager::microphonePermissionLog)
                         + u": false"_qs,
                     1000)
                 .isNull());

    QVERIFY(server.start());
    // The program's connection, tried again every moment, has found the server.
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(tavro.process.processId()), 10000);
    FrontApplication::pressRightAlt(true);
    const bool started = !tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 3000).isNull();
    QVERIFY2(started, qPrintable(tavro.logText()));
    // A second and a half of speech: a duration.
    const QString stopped = speakAndLetGo(tavro, server, 1500);
    QVERIFY2(!stopped.isNull(), qPrintable(tavro.logText()));
    QVERIFY2(stopped.section(u' ', 0, 0).toInt() > 0, qPrintable(stopped));
}

// Just after launch on a busy machine the sound server has not answered the program yet when
// the shortcut is pressed (here it is held still until a second into the press): the press
// waits for its answer and records, instead of saying that there is no microphone.
void TestSoundServer::pressBeforeTheServersFirstAnswerRecords()
{
    SoundServer server;
    QVERIFY(server.start());
    server.freeze(true);
    FrontApplication::Program tavro;
    const bool started = tavro.start(withServer(server));
    if (!started)
        server.freeze(false);
    QVERIFY2(started, qPrintable(tavro.logText()));
    // The first look at the inputs at launch found none in time.
    QVERIFY(!tavro.lines
                 .take(FrontApplication::logLine(Logger::permissions(), PermissionsManager::microphonePermissionLog)
                         + u": false"_qs,
                     5000)
                 .isNull());

    FrontApplication::pressRightAlt(true);
    // The user holds on while the server is still held: a duration, the server's slowness.
    QTest::qWait(1000);
    server.freeze(false);
    const bool recording = !tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 10000).isNull();
    if (!recording)
        FrontApplication::pressRightAlt(false);
    QVERIFY2(recording, qPrintable(tavro.logText()));
    // A second of speech: a duration.
    const QString stopped = speakAndLetGo(tavro, server, 1000);
    QVERIFY2(!stopped.isNull(), qPrintable(tavro.logText()));
    QVERIFY2(stopped.section(u' ', 0, 0).toInt() > 0, qPrintable(stopped));
    QVERIFY2(!tavro.logText().contains(PlatformTexts::noMicrophone.toString()), qPrintable(tavro.logText()));
}

void TestSoundServer::withNoMicrophoneAPressSaysSo_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("no sound server") << ServerKind::none << noSoundServer;
    // Held still from before the program starts: it takes the program's connection and never
    // answers it.
    QTest::newRow("a sound server that does not answer") << ServerKind::frozen << soundServerNotAnswering;
    QTest::newRow("a sound server with no input but an output's monitor") << ServerKind::noMicrophone << noMicrophone;
}

void TestSoundServer::withNoMicrophoneAPressSaysSo()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, sentence);
    QVERIFY(atspi_init() >= 0);
    SoundServer server;
    if (kind != ServerKind::none)
        QVERIFY(server.start());
    if (kind == ServerKind::noMicrophone) {
        // The relayed microphone goes; the default input falls back to the output's monitor.
        QProcess unload;
        server.configure(unload);
        unload.start(u"pactl"_qs, { u"unload-module"_qs, u"module-remap-source"_qs });
        QVERIFY(unload.waitForFinished(10000) && unload.exitCode() == 0);
    }
    server.freeze(kind == ServerKind::frozen);
    auto thaw = qScopeGuard([&] { server.freeze(false); });
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(withServer(server)), qPrintable(tavro.logText()));

    FrontApplication::pressRightAlt(true);
    // The error shows for 3 s: the screen is read while the key is held (a press first waits up to
    // 3 s for a sound server that has not answered yet). The main window's readiness banner and
    // the press's error (in the banner and the overlay) say what is missing in the same words,
    // and ask for no permission. The overlay's is a notification, which a screen reader says as it
    // comes, as the banner's is: the user may be nowhere near the main window.
    MicrophoneTexts shown { sentence };
    bool announcedOnTheOverlay = false;
    const bool said = AtspiTree::waitFor(
        tavro.process.processId(),
        [&](const std::vector<AtspiTree::Node> &nodes) {
            shown.read(nodes);
            for (const AtspiTree::Node &node : nodes) {
                if (node.role != u"notification"_qs || node.name != sentence)
                    continue;
                const AtspiTree::Accessible parent(atspi_accessible_get_parent(node.object.get(), nullptr));
                announcedOnTheOverlay = announcedOnTheOverlay
                    || (parent && AtspiTree::take(atspi_accessible_get_name(parent.get(), nullptr)) == u"Dictation"_qs);
            }
            return saying(nodes, sentence) >= 2 && announcedOnTheOverlay;
        },
        kind == ServerKind::frozen ? 8000 : 3000);
    FrontApplication::pressRightAlt(false);
    QVERIFY2(said, qPrintable(tavro.logText()));
    QVERIFY(announcedOnTheOverlay);
    // The user finished setup: the main window's banner says dictation cannot start, not that
    // setup is unfinished.
    {
        const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(tavro.process.processId());
        QVERIFY(AtspiTree::showingNamed(nodes, u"Dictation can't start right now"_qs));
        QVERIFY(!AtspiTree::showingNamed(nodes, u"Finish setup to start dictating"_qs));
    }
    QVERIFY2(shown.permissionTexts.isEmpty(), qPrintable(shown.permissionTexts.join(u'\n')));
    QVERIFY(tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 0).isNull());

    // Settings ▸ Permissions says the same from within the settings, and offers to look again,
    // not to allow anything.
    const qint64 pid = tavro.process.processId();
    for (const QString &name : { u"Settings"_qs, u"Permissions"_qs })
        QVERIFY2(
            AtspiTree::waitFor(
                pid, [&](const std::vector<AtspiTree::Node> &) { return AtspiTree::pressShowing(pid, name); }, 10000),
            qPrintable(name));
    MicrophoneTexts pane { sentence };
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     pane.read(nodes);
                     return AtspiTree::showingNamed(nodes, sentence)
                         && AtspiTree::showingNamed(nodes, u"Check Again Microphone"_qs);
                 },
                 10000),
        qPrintable(tavro.logText()));
    QVERIFY2(pane.permissionTexts.isEmpty(), qPrintable(pane.permissionTexts.join(u'\n')));
    // In one sentence: the banner over the pane and its microphone row say it alike.
    QCOMPARE(pane.otherSentences, QStringList());

    // Settings ▸ Microphone & display says it too, where System Default stands with nothing to
    // record from.
    QVERIFY(AtspiTree::waitFor(
        pid,
        [&](const std::vector<AtspiTree::Node> &) { return AtspiTree::pressShowing(pid, u"Microphone & display"_qs); },
        10000));
    MicrophoneTexts sound { sentence };
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     sound.read(nodes);
                     return AtspiTree::showingNamed(nodes, u"Microphone"_qs) && saying(nodes, sentence) >= 2;
                 },
                 10000),
        qPrintable(tavro.logText()));
    QCOMPARE(sound.otherSentences, QStringList());
    for (const AtspiTree::Node &node : AtspiTree::tree(pid))
        QVERIFY2(!node.has(ATSPI_STATE_SHOWING) || !node.name.startsWith(u"System Default follows"_qs),
            qPrintable(node.name));
    if (kind != ServerKind::frozen)
        return;

    // The server answers again: the program sees it without being asked, and no screen says
    // anything is missing.
    thaw.dismiss();
    server.freeze(false);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     return AtspiTree::showingNamed(nodes, u"System Default follows your desktop's sound settings."_qs)
                         && saying(nodes, sentence) == 0;
                 },
                 10000),
        qPrintable(tavro.logText()));
}

void TestSoundServer::theSetupSaysWhatKeepsTheMicrophoneAway_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("no sound server") << ServerKind::none << noSoundServer;
    QTest::newRow("a sound server that does not answer") << ServerKind::frozen << soundServerNotAnswering;
    QTest::newRow("a sound server held still while the step shows")
        << ServerKind::heldStillLater << soundServerNotAnswering;
}

// The setup at its microphone step says what keeps the microphone away, and finds it once the
// sound server runs or answers, without being asked.
void TestSoundServer::theSetupSaysWhatKeepsTheMicrophoneAway()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, sentence);
    QVERIFY(atspi_init() >= 0);
    SoundServer server;
    if (kind == ServerKind::frozen || kind == ServerKind::heldStillLater)
        QVERIFY(server.start());
    if (kind == ServerKind::frozen)
        server.freeze(true);
    auto thaw = qScopeGuard([&] { server.freeze(false); });
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(QByteArray(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 1})")));
    tavro.launch(withServer(server));
    const qint64 pid = tavro.process.processId();
    if (kind == ServerKind::heldStillLater) {
        // The step shows the microphone there; then the server is held still, and nothing asks.
        QVERIFY2(AtspiTree::waitFor(
                     pid,
                     [&](const std::vector<AtspiTree::Node> &nodes) {
                         return AtspiTree::showing(nodes, u"label"_qs, u"Microphone"_qs) && saying(nodes, sentence) == 0
                             && !AtspiTree::showingNamed(nodes, u"Check Again"_qs);
                     },
                     20000),
            qPrintable(tavro.logText()));
        server.freeze(true);
    }
    MicrophoneTexts shown { sentence };
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     shown.read(nodes);
                     return AtspiTree::showing(nodes, u"label"_qs, u"Microphone"_qs) && shown.noneFound
                         && AtspiTree::showingNamed(nodes, u"Check Again"_qs);
                 },
                 20000),
        qPrintable(tavro.logText()));
    QVERIFY2(shown.otherSentences.isEmpty(), qPrintable(shown.otherSentences.join(u'\n')));
    QVERIFY2(shown.permissionTexts.isEmpty(), qPrintable(shown.permissionTexts.join(u'\n')));

    thaw.dismiss();
    if (kind == ServerKind::none)
        QVERIFY(server.start());
    else
        server.freeze(false);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     return saying(nodes, sentence) == 0 && !AtspiTree::showingNamed(nodes, u"Check Again"_qs);
                 },
                 20000),
        qPrintable(tavro.logText()));
}

void TestSoundServer::aMicrophoneThatGoesIsNotReplacedByTheSpeakers()
{
    QVERIFY(atspi_init() >= 0);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));

    // The microphone goes while the program runs, and the server's default input falls back to
    // the monitor of the output, where speech is playing.
    QVERIFY(server.unplugMicrophone());
    QCOMPARE(server.pactl({ u"get-default-source"_qs }), std::optional<QString>(u"feed.monitor"_qs));
    QProcess player;
    playInto(player, server, clip.path);
    QTRY_VERIFY_WITH_TIMEOUT(server.playing(player.processId()), 10000);
    FrontApplication::pressRightAlt(true);
    MicrophoneTexts shown;
    const bool said = AtspiTree::waitFor(
        tavro.process.processId(),
        [&](const std::vector<AtspiTree::Node> &nodes) {
            shown.read(nodes);
            return sayingNoMicrophone(nodes) > 0;
        },
        3000);
    // Held on for a second and a half while the speakers play: a recording of them would have
    // something to keep. A duration.
    QTest::qWait(1500);
    FrontApplication::pressRightAlt(false);
    QVERIFY2(said, qPrintable(tavro.logText()));
    QVERIFY2(shown.permissionTexts.isEmpty(), qPrintable(shown.permissionTexts.join(u'\n')));
    QVERIFY(tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 0).isNull());
    // Nothing of what the speakers played is written or kept.
    const QString written = target.nextText(3000);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QCOMPARE(savedSessions(tavro), 0);
    player.waitForFinished(30000);

    // With the microphone back, the next press records it.
    // The program hears of it from the server on its own; a press that comes before it has is
    // refused, and is made again.
    QVERIFY(server.plugMicrophone());
    const QString text = dictate(tavro, target, server, clip);
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, text) > 0.5,
        qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(text, clip.reference, tavro.logText())));
    // The dictation is over, and saved, once the user's clipboard is back.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QCOMPARE(savedSessions(tavro), 1);
}

void TestSoundServer::aMonitorAsTheDefaultGivesWayToAMicrophone_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::newRow("System Default") << QString();
    QTest::newRow("the chosen microphone goes") << u"mic"_qs;
}

void TestSoundServer::aMonitorAsTheDefaultGivesWayToAMicrophone()
{
    QFETCH(QString, chosen);
    QVERIFY(atspi_init() >= 0);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    if (!chosen.isEmpty()) {
        QVERIFY(tavro.writeSettings(
            u"{\"hasCompletedOnboarding\": true, \"selectedMicrophoneID\": \"%1\"}"_qs.arg(chosen).toUtf8()));
    }
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));

    // The microphone goes and another is plugged in, while the server's default input stays on
    // the output's monitor. Speech reaches the other microphone only: the output is silent.
    QVERIFY(server.unplugMicrophone());
    QVERIFY(server.plugAnotherMicrophone(u"USB-Microphone"_qs, u"usbfeed"_qs));
    QVERIFY(server.setDefaultSource(u"feed.monitor"_qs));
    QCOMPARE(server.pactl({ u"get-default-source"_qs }), std::optional<QString>(u"feed.monitor"_qs));

    const QString text = dictate(tavro, target, server, clip, u"usbfeed"_qs);
    QCOMPARE(tavro.takeLog(Logger::audio(), AudioCaptureManager::otherMicrophoneLog, 0),
        u": USB-Microphone (USB-Microphone); the default input feed.monitor is not a microphone"_qs);
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, text) > 0.5,
        qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(text, clip.reference, tavro.logText())));
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QCOMPARE(savedSessions(tavro), 1);

    // Nothing on screen says a microphone is missing or asks to allow one.
    const qint64 pid = tavro.process.processId();
    QVERIFY2(ProgramWindows::waitForMainWindow(pid, 10000), qPrintable(tavro.logText()));
    const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(pid);
    QVERIFY(AtspiTree::showing(nodes, u"frame"_qs, u"Tavro"_qs));
    MicrophoneTexts shown;
    shown.read(nodes);
    QVERIFY(!shown.noneFound);
    QVERIFY2(shown.permissionTexts.isEmpty(), qPrintable(shown.permissionTexts.join(u'\n')));
}

void TestSoundServer::aHungServerHoldsNoPressUp()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));

    // The server stops answering: a press and a release go on as the program's own thread has
    // them; only the sound is missing. A main thread that reads the press after the program has
    // found the server held still refuses it instead (as a later press is), also at once.
    server.freeze(true);
    QElapsedTimer clock;
    clock.start();
    FrontApplication::pressRightAlt(true);
    const bool answered = QTest::qWaitFor(
        [&] {
            return tavro.logged(Logger::app(), DictationFlow::dictationStartedLog)
                || tavro.logged(Logger::app(), DictationFlow::cannotStartLog);
        },
        3000);
    const bool started = tavro.logged(Logger::app(), DictationFlow::dictationStartedLog);
    const qint64 answeredAfter = clock.elapsed();
    // A hold of a second: a duration.
    QTest::qWait(1000);
    clock.restart();
    FrontApplication::pressRightAlt(false);
    // The stream gives a quiet server three seconds to answer before it ends (one slow on a busy
    // machine is not taken for one that hangs); the capture stops once it has.
    const bool stopped = !started || !tavro.takeLog(Logger::audio(), AudioCaptureManager::stoppedLog, 6000).isNull();
    const qint64 stoppedAfter = clock.elapsed();
    server.freeze(false);
    std::printf("With the sound server hung, press to dictation %s %lld ms, release to capture stopped %lld ms "
                "(the recording tail included)\n",
        started ? "started" : "refused", static_cast<long long>(answeredAfter), static_cast<long long>(stoppedAfter));
    QVERIFY2(answered, qPrintable(tavro.logText()));
    QVERIFY2(stopped, qPrintable(tavro.logText()));

    // The server back (it answers, and the program is its client), the next dictation records.
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(tavro.process.processId()), 20000);
    const QString text = dictate(tavro, target, server, clip);
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, text) > 0.5,
        qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(text, clip.reference, tavro.logText())));
}

void TestSoundServer::aServerThatStopsAnsweringEndsTheDictationAndSaysSo_data()
{
    QTest::addColumn<bool>("whileHeld");
    // How long after the server is held still the user lets go; -1: not before being told.
    QTest::addColumn<int>("letGoAfterMs");
    QTest::newRow("held still while the user speaks") << true << -1;
    // Let go before the program can tell a held server from a slow one: the recording, still read
    // up to its end, is cut short, and the user is told all the same.
    QTest::newRow("held still as the user lets go") << true << 300;
}

// A server held still after the program connected keeps the connection as it was: the recording
// gets nothing more. The dictation ends while the key is held, says why, keeps what came before,
// and once the server goes on the next dictation records.
void TestSoundServer::aServerThatStopsAnsweringEndsTheDictationAndSaysSo()
{
    QFETCH(bool, whileHeld);
    QFETCH(int, letGoAfterMs);
    QVERIFY(whileHeld);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));
    auto thaw = qScopeGuard([&] { server.freeze(false); });

    QProcess player;
    auto stopPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished(5000);
    });
    if (!whileHeld)
        server.freeze(true);
    QElapsedTimer clock;
    clock.start();
    FrontApplication::pressRightAlt(true);
    const bool started = !tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 10000).isNull();
    if (whileHeld && started) {
        // The clip's first two seconds reach the microphone before the server is held still: the
        // recording holds its first words however long a busy machine takes to start playing it.
        playInto(player, server, clip.path);
        QTRY_VERIFY_WITH_TIMEOUT(server.playing(player.processId()), 10000);
        QTest::qWait(2000);
        clock.restart();
        server.freeze(true);
    }
    // The user goes on holding the key, speaking into a server that takes nothing, until told, or
    // lets go at once.
    if (letGoAfterMs >= 0) {
        QTest::qWait(letGoAfterMs);
        FrontApplication::pressRightAlt(false);
    }
    const QString interrupted
        = tavro.lines.take(FrontApplication::logLine(Logger::app(), DictationFlow::interruptedLog) + u": "_qs, 10000);
    const qint64 toldAfter = clock.elapsed();
    if (letGoAfterMs < 0)
        FrontApplication::pressRightAlt(false);
    std::printf("With the sound server held still %s, told after %lld ms\n",
        whileHeld ? "while the user spoke" : "before the press", static_cast<long long>(toldAfter));
    QVERIFY2(started, qPrintable(tavro.logText()));
    QCOMPARE(interrupted, PlatformTexts::Dictation::soundServerStopped.toString());

    // What was said before the server stopped is written; a recording that got nothing writes
    // nothing.
    const QString text = target.nextText(whileHeld ? 20000 : 3000);
    std::printf("Written: \"%s\"\n", qPrintable(text));
    if (whileHeld) {
        const QStringList reference = SpeechTestData::words(clip.reference);
        const QStringList said = SpeechTestData::words(text);
        const auto known = std::ranges::count_if(said, [&](const QString &word) { return reference.contains(word); });
        QVERIFY2(known >= 1, qPrintable(text + u"\n"_qs + tavro.logText()));
    } else {
        QVERIFY2(text.isEmpty(), qPrintable(text));
    }

    // The server goes on: the recording the server ended is not left on it, and the next dictation
    // records, the program having found it answers again.
    stopPlayer.dismiss();
    player.kill();
    player.waitForFinished(5000);
    thaw.dismiss();
    server.freeze(false);
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(tavro.process.processId()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(recordingsOn(server), 0, 3000);
    const QString next = dictate(tavro, target, server, clip);
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, next) > 0.5,
        qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(next, clip.reference, tavro.logText())));
}

void TestSoundServer::aPressMeetingAServerHeldStillIsRefused_data()
{
    // How long after the server is held still the user presses: at once, before the program can
    // tell a held server from a slow one, or once it has had a moment to.
    QTest::addColumn<int>("pressAfterMs");
    QTest::newRow("pressed as the server is held still") << 0;
    QTest::newRow("pressed seconds after") << 4000;
}

// A press that meets a server held still is refused with the words that name it, at once where
// the program knew already; nothing says words were kept, and once the server runs again no
// recording of the program's is left on it.
void TestSoundServer::aPressMeetingAServerHeldStillIsRefused()
{
    QFETCH(int, pressAfterMs);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    QVERIFY(atspi_init() >= 0);
    SoundServer server;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    QVERIFY2(startReady(server, target, tavro), qPrintable(tavro.logText()));
    auto thaw = qScopeGuard([&] { server.freeze(false); });
    const qint64 pid = tavro.process.processId();

    server.freeze(true);
    // A duration: the user comes back to a server held still meanwhile.
    QTest::qWait(pressAfterMs);
    QElapsedTimer clock;
    clock.start();
    FrontApplication::pressRightAlt(true);
    bool keptSaid = false;
    const bool refused = AtspiTree::waitFor(
        pid,
        [&](const std::vector<AtspiTree::Node> &nodes) {
            keptSaid = keptSaid || saying(nodes, PlatformTexts::Dictation::soundServerStopped.toString()) > 0;
            return saying(nodes, soundServerNotAnswering) > 0;
        },
        8000);
    const qint64 refusedAfter = clock.elapsed();
    FrontApplication::pressRightAlt(false);
    std::printf("A press %d ms into the server's hold refused after %lld ms\n", pressAfterMs,
        static_cast<long long>(refusedAfter));
    QVERIFY2(refused, qPrintable(tavro.logText()));
    QVERIFY(!keptSaid);
    // Known already: the press starts nothing.
    if (pressAfterMs > 0)
        QVERIFY2(
            tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 0).isNull(), qPrintable(tavro.logText()));
    // Nothing written, nothing kept.
    QCOMPARE(target.nextText(1000), QString());
    QVERIFY(tavro.logText().indexOf(u"No audio was recorded"_qs) < 0);

    thaw.dismiss();
    server.freeze(false);
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(pid), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(recordingsOn(server), 0, 3000);
    const QString next = dictate(tavro, target, server, clip);
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, next) > 0.5,
        qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(next, clip.reference, tavro.logText())));
    // Once the dictation has ended, no recording is left on the server.
    QTRY_COMPARE_WITH_TIMEOUT(recordingsOn(server), 0, 3000);
}

int main(int argc, char *argv[])
{
    TestSoundServer test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SoundServer_desktop.moc"
