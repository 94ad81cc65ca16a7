#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running Tavro per user and per X display. The first launch listens on a local socket in
// the user's private runtime folder and, on an X display, owns the display's Tavro selection; a
// later launch finds it through either, asks it to open its main window and then ends without
// touching the store. A launch that finds the running instance ending waits until it has ended
// and becomes the running instance itself.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The log lines of a later launch, which the desktop tests wait for.
    static constexpr const char *handedOverLog = "Tavro is already running; asked it to open its main window";
    static constexpr const char *waitingLog = "Tavro is ending; waiting for it to end";

    enum class Outcome {
        primary, // this process is the running instance
        handedOver, // another instance runs and has been asked to open its main window
        noAnswer, // another instance runs but did not answer
        unreachable, // another instance runs on this display, but its socket cannot be reached
    };

    // `name` tells applications apart; the socket is "<runtime folder>/<name>.instance".
    explicit SingleInstance(const QString &name = u"com.tavro.app"_qs, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides, once, whether this process is the running instance. Two launches at the same
    // moment agree: exactly one of them becomes the running instance.
    Outcome start();
    QString serverPath() const { return m_serverPath; }

    // Whether this instance has begun to end (a quit finishing the dictations under way, say):
    // a later launch that finds it ending waits until it has gone, then runs in its place,
    // instead of handing over to an instance that is about to end. A quit called off (the user
    // chose to keep Tavro running) calls it off too.
    void setEnding(bool ending);
    // This instance is ending: later launches no longer reach it, and wait until it has gone.
    void stopListening();

    // What a launch that could not hand over tells the user; empty for the other outcomes.
    static QString problemMessage(Outcome outcome);

Q_SIGNALS:
    // A later launch asked the running instance to show its main window.
    void openMainWindowRequested();

private:
    void acceptConnection();
    // Listens on the socket; false when another launch took it first.
    bool listen();

    QString m_serverPath;
    QString m_lockPath;
    QLocalServer *m_server = nullptr;
    bool m_ending = false;
};
