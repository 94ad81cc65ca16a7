/*
 * Runs a clipboard manager as a child process with a home of its own and learns that it is ready
 * by asking the X server for a selection's owner. The owner check cannot tell whose window it
 * found, so start() refuses to launch while the selection is already held. The destructor ends a
 * process that still runs.
 */
#include "support/Clipman.h"

#include <QProcessEnvironment>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

// Whether some program holds CLIPBOARD_MANAGER on the display.
bool managerRuns()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t *c = connection.get();
    // The 0 has the atom created when no program has used the name yet, and 17 is the name's
    // length without its terminating null.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 17, "CLIPBOARD_MANAGER"), nullptr), &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace

Clipman::~Clipman()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

bool Clipman::start(int timeoutMs)
{
    if (!m_home.isValid() || managerRuns())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_qs, m_home.path());
    environment.insert(u"XDG_CONFIG_HOME"_qs, m_home.filePath(u"config"_qs));
    environment.insert(u"XDG_CACHE_HOME"_qs, m_home.filePath(u"cache"_qs));
    environment.insert(u"XDG_DATA_HOME"_qs, m_home.filePath(u"data"_qs));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"xfce4-clipman"_qs, {});
    if (!process.waitForStarted(timeoutMs))
        return false;
    // The timeout applies to each of the two waits, so with 15000 start() can take up to about 30
    // seconds.
    return QTest::qWaitFor([&] { return process.state() == QProcess::Running && managerRuns(); }, timeoutMs);
}

QString Clipman::output()
{
    return QString::fromLocal8Bit(process.readAll());
}
