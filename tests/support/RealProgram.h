#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/ProcessLines.h"
#include "support/TemporaryHome.h"

// Runs the real tavro program on the test desktop, in a throw-away home of its own, and reads
// what it logs.

class RealProgram
{
public:
    // A home whose settings say the first-run setup is complete.
    RealProgram();
    ~RealProgram();

    // Starts tavro with every category logging, the home's XDG folders and a private runtime
    // folder; `extra` adds or replaces variables. False when the shortcut was not registered
    // within 20 s.
    bool start(const QProcessEnvironment &extra = {});
    // Waits up to `timeoutMs` for the process to end; false when it is still running.
    bool waitForExit(int timeoutMs);

    QProcess &process() { return m_process; }
    ProcessLines &log() { return m_log; }
    const TemporaryHome &home() const { return m_home; }
    // Everything the program logged so far.
    QString logText() const;

    static QString path();

private:
    TemporaryHome m_home;
    QTemporaryDir m_runtime;
    QProcess m_process;
    ProcessLines m_log { m_process };
};

// Right Alt, held and released through XTest (the default shortcut).
void pressRightAlt(bool down);
// Ctrl+Q to the window that has the focus.
void pressControlQ();

// A window with one text field, run as a child ("--text-target"): reports "ready", every change
// of its text as "text <percent-encoded>", and on request ("clipboard") what the clipboard
// holds. "activate" brings it to the front; "quit" ends it.
int runTextTarget(int argc, char **argv);
