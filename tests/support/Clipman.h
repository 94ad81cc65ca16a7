#pragma once

#include <QProcess>
#include <QTemporaryDir>

// xfce4-clipman, the clipboard manager of Xfce desktops (a Debian package), as a process of the
// test's own on the test desktop. It takes CLIPBOARD_MANAGER, copies every new clipboard in all its
// formats as soon as it appears, and puts the last one back once the program that held it has
// gone; asked to save the clipboard (SAVE_TARGETS) it does not answer. Its settings and cache go
// to a temporary folder; it is ended when this object goes.
class Clipman
{
public:
    Clipman() = default;
    ~Clipman();
    Clipman(const Clipman &) = delete;
    Clipman &operator=(const Clipman &) = delete;

    // Starts it and waits until it has taken CLIPBOARD_MANAGER; false when it did not in time.
    bool start(int timeoutMs = 15000);
    // What it printed.
    QString output();

    QProcess process;

private:
    QTemporaryDir m_home;
};
