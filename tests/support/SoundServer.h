#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A PulseAudio server of a test's own, which the test may stop and start again while the
// program under test runs, set up as the test desktop's: a null sink "feed" whose monitor,
// relayed by the source "mic", is the default input, so what is played into "feed" is what
// every recorder of the default input hears.
class SoundServer
{
public:
    SoundServer();
    ~SoundServer();

    // Starts the server (again); false when it did not answer within 20 s.
    bool start();
    // Kills the server at once, as a crash would.
    void kill();
    // Asks the server to end (SIGTERM), as a logout does; returns at once.
    void terminate();
    // Holds the server still, as a hung server would be (SIGSTOP), or lets it go on.
    void freeze(bool frozen);
    // Takes the microphone away: the source "mic" goes, and the server's default input falls
    // back to the output's monitor. Plugging it in again makes it the default input again.
    bool unplugMicrophone();
    bool plugMicrophone();
    // Plugs in another microphone, the source `name`, which hears what is played into the null
    // sink `feed`, made with it. The server's default input stays where it is, when it is there.
    bool plugAnotherMicrophone(const QString &name, const QString &feed);
    // Makes the source `name` the server's default input.
    bool setDefaultSource(const QString &name);
    // Runs pactl against this server; its output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList &arguments) const;
    // Whether the process `pid` is connected to the server, and whether it has a stream playing
    // into one of its outputs, as the server lists them.
    bool connected(qint64 pid) const;
    bool playing(qint64 pid) const;

    // PULSE_SERVER (and the runtime path) for a client of this server.
    QProcessEnvironment clientEnvironment() const;
    // Runs a PulseAudio client tool (pactl, paplay, parec) against this server.
    void configure(QProcess &process) const;

private:
    bool lists(const QString &what, qint64 pid) const;
    bool run(const QString &program, const QStringList &arguments) const;

    QTemporaryDir m_dir;
    // The module index of the source "mic" while it is plugged in.
    QString m_microphoneModule;
    QProcess m_server;
    QProcess m_silence;
};
