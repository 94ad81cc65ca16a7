#include "Platform/Linux/X11SyntheticKeys.h"

#include "Foundation/ThreadSafety.h"

#include <algorithm>
#include <deque>
#include <set>

namespace {

struct Expected
{
    X11SyntheticKeys::KeyEvent event;
    std::uint64_t batch = 0;
    // The mark its batch was made under; 0 while it is being sent.
    std::uint64_t madeAt = 0;
};

Mutex g_lock;
std::deque<Expected> g_expected TAVRO_GUARDED_BY(g_lock);
std::uint64_t g_lastBatch TAVRO_GUARDED_BY(g_lock) = 0;
std::uint64_t g_made TAVRO_GUARDED_BY(g_lock) = 0;
std::set<unsigned> g_restored TAVRO_GUARDED_BY(g_lock);

bool madeBy(const Expected &expected, std::uint64_t mark)
{
    return expected.madeAt != 0 && expected.madeAt <= mark;
}

} // namespace

namespace X11SyntheticKeys {

std::uint64_t expect(const KeyEvent *events, int count)
{
    MutexLock guard(g_lock);
    const std::uint64_t batch = ++g_lastBatch;
    for (int i = 0; i < count; ++i)
        g_expected.push_back({ events[i], batch });
    return batch;
}

void made(std::uint64_t batch)
{
    MutexLock guard(g_lock);
    ++g_made;
    for (Expected &expected : g_expected) {
        if (expected.batch == batch)
            expected.madeAt = g_made;
    }
}

bool take(unsigned keycode, bool pressed)
{
    MutexLock guard(g_lock);
    const auto found = std::find_if(g_expected.begin(), g_expected.end(), [&](const Expected &expected) {
        return expected.event.keycode == keycode && expected.event.pressed == pressed;
    });
    if (found == g_expected.end())
        return false;
    g_expected.erase(found);
    return true;
}

std::uint64_t madeSoFar()
{
    MutexLock guard(g_lock);
    return g_made;
}

bool awaitsMadeBy(std::uint64_t mark)
{
    MutexLock guard(g_lock);
    return std::any_of(
        g_expected.cbegin(), g_expected.cend(), [mark](const Expected &expected) { return madeBy(expected, mark); });
}

void forgetMadeBy(std::uint64_t mark)
{
    MutexLock guard(g_lock);
    std::erase_if(g_expected, [mark](const Expected &expected) { return madeBy(expected, mark); });
}

void noteRestored(unsigned keycode)
{
    MutexLock guard(g_lock);
    g_restored.insert(keycode);
}

bool takeRestored(unsigned keycode)
{
    MutexLock guard(g_lock);
    return g_restored.erase(keycode) > 0;
}

void forgetRestored(unsigned keycode)
{
    MutexLock guard(g_lock);
    g_restored.erase(keycode);
}

} // namespace X11SyntheticKeys
