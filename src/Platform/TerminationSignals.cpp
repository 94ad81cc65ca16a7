#include "Platform/TerminationSignals.h"

#include "Foundation/Logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace TerminationSignals {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
int g_pipe[2] = { -1, -1 };

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here. A full pipe means the loop has plenty to read already.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

void hold()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    // After the first of a kind the default comes back: a second one ends a quit that hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        // A signal ignored by whoever started Tavro (`nohup`, a shell's background job) stays
        // ignored: it was never meant to end the program.
        struct sigaction inherited
        {
        };
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void deliverTo(QObject *context, std::function<void(int)> handler)
{
    if (g_pipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        unsigned char number = 0;
        while (::read(g_pipe[0], &number, 1) == 1) {
            qCInfo(Logger::app, "%s %d", askedToEndLog, int(number));
            handler(int(number));
        }
    });
}

} // namespace TerminationSignals
