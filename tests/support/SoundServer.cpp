/*
 * Runs a private PulseAudio server as a child process and drives it through the command-line
 * client pactl. Both the server's socket and its runtime files live under a temporary folder, and
 * configure() points a process there through its environment. start() brings up the server, then a
 * silent stream that keeps the sink awake, then the microphone, each step needing the one before.
 * Queries go through pactl(), plain commands through run(), and both block until the tool ends or
 * 10 s pass. The destructor kills both children.
 */
#include "support/SoundServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>

SoundServer::SoundServer()
{
    // The socket made below this folder accepts clients without authentication, so the folder's
    // permissions decide who can reach it.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SoundServer::~SoundServer()
{
    kill();
}

QProcessEnvironment SoundServer::clientEnvironment() const
{
    // Holds just these two variables, so a caller can lay them over an environment of its own, as
    // configure() does over the system's.
    QProcessEnvironment environment;
    environment.insert(u"PULSE_RUNTIME_PATH"_qs, m_dir.path() + u"/pulse"_qs);
    environment.insert(u"PULSE_SERVER"_qs, u"unix:"_qs + m_dir.path() + u"/pulse/native"_qs);
    return environment;
}

void SoundServer::configure(QProcess &process) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment own = clientEnvironment();
    for (const QString &name : own.keys())
        environment.insert(name, own.value(name));
    process.setProcessEnvironment(environment);
}

bool SoundServer::run(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    configure(process);
    process.start(program, arguments);
    // A tool that could not be started, crashed, ran past 10 s or returned a non-zero code counts
    // as failed.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SoundServer::start()
{
    const QString runtime = m_dir.path() + u"/pulse"_qs;
    configure(m_server);
    // Off the session bus: the test desktop's own server holds PulseAudio's name there.
    QProcessEnvironment environment = m_server.processEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, u"unix:path=/nonexistent"_qs);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_qs, u"unix:path=/nonexistent"_qs);
    m_server.setProcessEnvironment(environment);
    // Errors show up in the test's own error output, while standard output is discarded.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    // With -n the default startup script is not read, so the modules named here are the ones
    // loaded at startup. The idle time of -1 keeps the server up while no client is connected.
    m_server.start(u"pulseaudio"_qs,
        { u"-n"_qs, u"--daemonize=no"_qs, u"--exit-idle-time=-1"_qs, u"--disallow-exit"_qs, u"--log-level=error"_qs,
            u"--load=module-native-protocol-unix socket=%1/native auth-anonymous=1"_qs.arg(runtime),
            u"--load=module-null-sink sink_name=feed rate=48000"_qs, u"--load=module-always-sink"_qs });
    QElapsedTimer timer;
    timer.start();
    // The server is ready once pactl gets an answer. The time is checked between attempts, and an
    // attempt may itself take 10 s, so giving up can come later than 20 s. A server that has
    // already ended stops the wait early.
    while (!run(u"pactl"_qs, { u"info"_qs })) {
        if (timer.elapsed() > 20000 || m_server.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(100);
    }
    run(u"pactl"_qs, { u"set-default-sink"_qs, u"feed"_qs });
    // A silent stream keeps the sink running with a short latency, as on the test desktop.
    configure(m_silence);
    // This input has no end, so the stream plays until the process is ended.
    m_silence.setStandardInputFile(u"/dev/zero"_qs);
    m_silence.start(u"pacat"_qs,
        { u"--playback"_qs, u"--device=feed"_qs, u"--latency-msec=20"_qs, u"--raw"_qs, u"--format=s16le"_qs,
            u"--rate=48000"_qs, u"--channels=2"_qs });
    // The stream plays once the server lists it, and the sink has its short latency once it has
    // finished the long block it began while idle.
    const auto playing = [this] {
        // The short list has one line per stream, so empty output means that nothing is playing
        // yet.
        const std::optional<QString> inputs = pactl({ u"list"_qs, u"short"_qs, u"sink-inputs"_qs });
        return inputs && !inputs->isEmpty();
    };
    // Reads the first latency line among the sinks, which is in microseconds: "Latency: 21333
    // usec, ..." yields 21333, below the limit of 100000 (100 ms). Without such a line it is not
    // settled.
    const auto settled = [this] {
        const QStringList sinks = pactl({ u"list"_qs, u"sinks"_qs }).value_or(QString()).split(u'\n');
        for (const QString &line : sinks) {
            const QString field = line.trimmed();
            if (field.startsWith(u"Latency:"))
                return field.section(u' ', 1, 1).toLongLong() < 100000;
        }
        return false;
    };
    // A sink that keeps a long latency still plays, only later: the test desktop goes on too.
    if (!QTest::qWaitFor(playing, 20000))
        return false;
    (void)QTest::qWaitFor(settled, 10000);
    return plugMicrophone();
}

bool SoundServer::plugMicrophone()
{
    // On success pactl prints the index of the module it loaded, which unplugMicrophone() needs to
    // unload exactly this one.
    const std::optional<QString> module = pactl({ u"load-module"_qs, u"module-remap-source"_qs,
        u"master=feed.monitor"_qs, u"source_name=mic"_qs, u"source_properties=device.description=Microphone"_qs });
    if (!module)
        return false;
    m_microphoneModule = *module;
    return setDefaultSource(u"mic"_qs);
}

// The stored index is emptied as it is used, whether or not the unloading succeeds, so a second
// call returns false without running pactl.
bool SoundServer::unplugMicrophone()
{
    // By its index: another microphone plugged in stays.
    return !m_microphoneModule.isEmpty()
        && run(u"pactl"_qs, { u"unload-module"_qs, std::exchange(m_microphoneModule, QString()) });
}

bool SoundServer::plugAnotherMicrophone(const QString &name, const QString &feed)
{
    // The sink has to exist before its monitor can be the master: a feed named "feed2" is heard
    // through "feed2.monitor". If the second module fails to load, the sink stays.
    return run(u"pactl"_qs, { u"load-module"_qs, u"module-null-sink"_qs, u"sink_name="_qs + feed, u"rate=48000"_qs })
        && run(u"pactl"_qs,
            { u"load-module"_qs, u"module-remap-source"_qs, u"master=%1.monitor"_qs.arg(feed),
                u"source_name="_qs + name, u"source_properties=device.description="_qs + name });
}

bool SoundServer::setDefaultSource(const QString &name)
{
    return run(u"pactl"_qs, { u"set-default-source"_qs, name });
}

void SoundServer::freeze(bool frozen)
{
    // A process that is not running has the id 0, and signalling 0 would reach the test's whole
    // process group.
    if (m_server.state() != QProcess::NotRunning)
        ::kill(pid_t(m_server.processId()), frozen ? SIGSTOP : SIGCONT);
}

std::optional<QString> SoundServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    configure(process);
    process.start(u"pactl"_qs, arguments);
    // A command that succeeds without output gives an empty string, which callers can tell apart
    // from the nothing returned here.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool SoundServer::lists(const QString &what, qint64 pid) const
{
    // Every client and stream carries the process it belongs to among its properties.
    const std::optional<QString> listed = pactl({ u"list"_qs, what });
    // The closing quote is part of the search, so process 12 is not found in an entry for process
    // 123.
    return listed && listed->contains(u"application.process.id = \"%1\""_qs.arg(pid));
}

bool SoundServer::connected(qint64 pid) const
{
    return lists(u"clients"_qs, pid);
}

bool SoundServer::playing(qint64 pid) const
{
    return lists(u"sink-inputs"_qs, pid);
}

void SoundServer::terminate()
{
    for (QProcess *process : { &m_server, &m_silence }) {
        // A stopped process acts on this signal only once it is continued, so a frozen server
        // stays until freeze(false).
        if (process->state() != QProcess::NotRunning)
            ::kill(pid_t(process->processId()), SIGTERM);
    }
}

void SoundServer::kill()
{
    freeze(false);
    for (QProcess *process : { &m_silence, &m_server }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        // Waiting lets QProcess see the end, so that start() can use the same object again.
        process->waitForFinished(5000);
    }
}
