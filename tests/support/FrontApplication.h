#pragma once

#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What the desktop tests of the real program need around it: the application in front that
// receives the words, and the lines processes print.
namespace FrontApplication {

// The user's clipboard before any dictation.
inline const QString earlierClipboard = u"The user's earlier clipboard"_qs;

// The application in front, run from the test's own binary: a window with one text field.
// Reports "ready", every change of its text ("text <percent-encoded>"), and on request
// ("clipboard", "activate", "quit" on stdin) what its clipboard holds or that it is in front.
int run(int argc, char **argv);

// The lines a process prints, as they arrive.
class Lines
{
public:
    explicit Lines(QProcess &process);
    // The rest of the first line starting with `prefix`, consumed; null when none came in time.
    QString take(const QString &prefix, int timeoutMs);
    QStringList all() const { return m_lines; }

private:
    QProcess &m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The built program, as a user who has finished onboarding starts it, with a throw-away home and
// runtime folder and every log line on its output. Ended when it goes.
class Program
{
public:
    Program();
    ~Program();
    // Starts it and waits until its shortcut is registered; false when it is not in time.
    bool start();
    // Its resident memory now, from /proc.
    double residentMegabytes() const;

    TemporaryHome home;
    QTemporaryDir runtime;
    QProcess process;
    Lines lines { process };
};

// The first non-empty text the front application reports within `timeoutMs`; null when none.
QString nextText(Lines &lines, int timeoutMs);

} // namespace FrontApplication
