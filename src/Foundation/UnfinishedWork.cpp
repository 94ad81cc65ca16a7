#include "Foundation/UnfinishedWork.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace UnfinishedWork {

namespace {
int g_count = 0;
// The wait of finish(), which the last hold to go ends.
QPointer<QEventLoop> g_waiting;
} // namespace

Hold::Hold()
{
    ++g_count;
}

Hold::~Hold()
{
    if (--g_count == 0 && g_waiting)
        g_waiting->quit();
}

int count()
{
    return g_count;
}

bool finish(std::chrono::milliseconds limit)
{
    if (g_count == 0)
        return true;
    QEventLoop loop;
    g_waiting = &loop;
    QTimer::singleShot(limit, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    g_waiting = nullptr;
    return g_count == 0;
}

} // namespace UnfinishedWork
