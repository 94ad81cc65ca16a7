#include "Platform/Linux/X11SyntheticKeys.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

// How long a made-up event may take to come back as an event of the XTEST device.
constexpr auto kExpiry = std::chrono::seconds(1);

struct Expected
{
    X11SyntheticKeys::KeyEvent event;
    Clock::time_point sent;
};

std::mutex g_lock;
std::deque<Expected> g_expected;
std::set<unsigned> g_restored;

void dropExpired(Clock::time_point now)
{
    while (!g_expected.empty() && now - g_expected.front().sent > kExpiry)
        g_expected.pop_front();
}

} // namespace

namespace X11SyntheticKeys {

void expect(const KeyEvent *events, int count)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(g_lock);
    dropExpired(now);
    for (int i = 0; i < count; ++i)
        g_expected.push_back({ events[i], now });
}

bool take(unsigned keycode, bool pressed)
{
    std::lock_guard guard(g_lock);
    dropExpired(Clock::now());
    const auto found = std::find_if(g_expected.begin(), g_expected.end(), [&](const Expected &expected) {
        return expected.event.keycode == keycode && expected.event.pressed == pressed;
    });
    if (found == g_expected.end())
        return false;
    g_expected.erase(found);
    return true;
}

void noteRestored(unsigned keycode)
{
    std::lock_guard guard(g_lock);
    g_restored.insert(keycode);
}

bool takeRestored(unsigned keycode)
{
    std::lock_guard guard(g_lock);
    return g_restored.erase(keycode) > 0;
}

void forgetRestored(unsigned keycode)
{
    std::lock_guard guard(g_lock);
    g_restored.erase(keycode);
}

} // namespace X11SyntheticKeys
