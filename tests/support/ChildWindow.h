#pragma once

#include "support/ProcessLines.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QObject;
class QWidget;

// A window a desktop test shows in a process of its own: the test's executable started again
// with `argument`, which its main (ChildWindow::main) hands to the function that shows the
// window. The child says "ready" on its standard output once the window is up, and is ended
// when this object goes: killed, if it is still running then. Whatever it leaves in its
// temporary folder goes too: its TMPDIR is a folder inside this object's own temporary folder.
class ChildWindow
{
public:
    explicit ChildWindow(const char *argument);
    virtual ~ChildWindow();
    ChildWindow(const ChildWindow &) = delete;
    ChildWindow &operator=(const ChildWindow &) = delete;

    // Starts it and waits up to `timeoutMs` until it says it is ready; false when it did not.
    bool start(int timeoutMs = 15000);
    qint64 pid() const { return process.processId(); }

    // In the child: says that the window is up.
    static void sayReady();
    // In the child, after asking for `window` to be activated: calls `report` once the window
    // manager has made it the active window and `field` has the keyboard, or after 4 s as things
    // are then.
    static void whenActive(QWidget &window, QWidget &field, std::function<void()> report);
    // The main of a test that shows a window in a child: `show` when the executable was started
    // with `argument`, the test otherwise (with a QApplication).
    static int main(int argc, char **argv, const char *argument, int (*show)(int, char **), QObject &test);

    QProcess process;
    ProcessLines lines { process };

private:
    QTemporaryDir m_temporary;
    QString m_argument;
};
