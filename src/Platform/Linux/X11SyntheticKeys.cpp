#include "Platform/Linux/X11SyntheticKeys.h"

#include "Foundation/ThreadSafety.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11MaskKey.h"

#include <algorithm>
#include <deque>
#include <set>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

bool take(unsigned keycode, bool pressed, bool *restores)
{
    MutexLock guard(g_lock);
    // A paste's press again of a held key comes after its release of that key: until the release
    // has come, a press of that key is someone else's (a key typed through XTest, as the user's
    // keys are on a test desktop, read just after the paste was expected).
    const auto comesLater = [](const auto first, const auto it) {
        return std::any_of(first, it, [&](const Expected &earlier) {
            return earlier.batch == it->batch && earlier.event.keycode == it->event.keycode;
        });
    };
    auto found = g_expected.begin();
    for (; found != g_expected.end(); ++found) {
        if (found->event.keycode == keycode && found->event.pressed == pressed
            && !(found->event.restores && comesLater(g_expected.begin(), found)))
            break;
    }
    if (found == g_expected.end())
        return false;
    if (restores)
        *restores = found->event.restores;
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

bool sendChord(_XDisplay *display, const std::vector<unsigned> &codes, const std::vector<unsigned> &held)
{
    const unsigned mask = held.empty() ? 0 : X11MaskKey::keycode(display);
    std::vector<KeyEvent> events;
    auto addMask = [&] {
        if (mask) {
            events.push_back({ mask, true });
            events.push_back({ mask, false });
        }
    };
    addMask();
    for (const unsigned code : held) {
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            events.push_back({ code, false });
    }
    for (const unsigned code : codes)
        events.push_back({ code, true });
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        events.push_back({ *it, false });
    // The user may let go of a key between the moment it was read held and this press: the watch
    // lets go of it again if so (the XTEST device would hold it down for every application).
    for (const unsigned code : held)
        events.push_back({ code, true, true });
    addMask();
    // The key that produces nothing is known by its key code; the others are expected.
    std::vector<KeyEvent> expected = events;
    std::erase_if(expected, [mask](const KeyEvent &event) { return event.keycode == mask; });
    const std::uint64_t batch = expect(expected.data(), int(expected.size()));

    X11Display::ErrorTrap trap;
    bool sent = true;
    for (const KeyEvent &event : events)
        sent = XTestFakeKeyEvent(display, event.keycode, event.pressed ? True : False, CurrentTime) && sent;
    // Waits for the X server to have made them.
    const bool failed = trap.failed();
    made(batch);
    return sent && !failed;
}

} // namespace X11SyntheticKeys
