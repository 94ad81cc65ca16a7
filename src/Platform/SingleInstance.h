#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running Tavro per user and per X display. The first launch listens on a local socket in
// the user's private runtime folder and, on an X display, owns the display's Tavro selection; a
// later launch finds it through either, asks it to open its main window and then ends without
// touching the store.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        primary, // this process is the running instance
        handedOver, // another instance runs and has been asked to open its main window
        noAnswer, // another instance runs but did not answer
    };

    // `name` tells applications apart; the socket is "<runtime folder>/<name>.instance".
    explicit SingleInstance(const QString &name = u"com.tavro.app"_qs, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides, once, whether this process is the running instance. Two launches at the same
    // moment agree: exactly one of them becomes the running instance.
    Outcome start();
    QString serverPath() const { return m_serverPath; }

Q_SIGNALS:
    // A later launch asked the running instance to show its main window.
    void openMainWindowRequested();

private:
    void acceptConnection();

    QString m_serverPath;
    QString m_lockPath;
    QLocalServer *m_server = nullptr;
};
