// Gallery entries of the shortcut recorder on its dark card: idle with a preset, a shortcut of
// its own, none set and the Alt+Space warning; recording while waiting, with a capture under way
// and with a refused key.

#include "Gallery.h"

#include "Features/Settings/ShortcutRecorderField.h"
#include "Platform/SleepMonitor.h"
#include "Utilities/Brand.h"
#include "support/FakeClock.h"
#include "support/FakeGlobalInput.h"
#include "support/FakeRunningProcesses.h"

#include <QApplication>
#include <QKeyEvent>

#include <X11/keysym.h>

using namespace Gallery;

namespace {

// The shortcut services the recorders use; they live as long as the gallery.
struct Services
{
    FakeClock clock;
    FakeGlobalInput input;
    SleepMonitor sleep;
    FakeRunningProcesses processes;
    FakeRunningProcesses launcher;
    HotkeyManager hotkeys { KeyCombo { 61, 0 }, std::nullopt, input, sleep, clock };

    Services() { launcher.names = { u"systemd"_qs, u"krunner"_qs }; }
};

Services &services()
{
    static Services shared;
    return shared;
}

QWidget *card(ShortcutRecorderField *field)
{
    field->setFixedWidth(460);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, Brand::white);
    field->setPalette(palette);
    return backdrop(Brand::ink, field, 28);
}

QWidget *mainRecorder(std::optional<KeyCombo> combo, RunningProcesses &processes)
{
    return card(new ShortcutRecorderField(
        [combo] {
            return combo.value_or(KeyCombo { 61, 0 });
        },
        [](const KeyCombo &) {}, services().hotkeys, processes));
}

QWidget *secondRecorder()
{
    return card(new ShortcutRecorderField(
        ShortcutRecorderField::Binding { [] { return std::optional<KeyCombo>(); }, [](const auto &) {} },
        services().hotkeys, services().processes, ShortcutRecorderField::mousePresets(), u"None"_qs,
        u"Optional, for example your mouse's middle button. It works exactly like the main shortcut."_qs));
}

// Keys as the X server reports them: X key code, keysym and the modifiers held.
void sendKey(QWidget *widget, quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, 0, modifiers, keycode, keysym, 0);
    QApplication::sendEvent(widget, &event);
}

std::function<void(QWidget *)> recording(const QList<std::tuple<quint32, quint32, Qt::KeyboardModifiers>> &keys)
{
    return [keys](QWidget *widget) {
        // The recording has the keyboard, as in an active window.
        QApplication::setActiveWindow(widget->window());
        widget->findChild<ShortcutRecorderField *>()->setRecording(true);
        for (const auto &[keycode, keysym, modifiers] : keys)
            sendKey(widget, keycode, keysym, modifiers);
    };
}

const Registrar registrar([] {
    add(u"recorder"_qs, u"idle-preset"_qs, [] { return mainRecorder(KeyCombo { 61, 0 }, services().processes); });
    add(u"recorder"_qs, u"idle-custom"_qs, [] {
        return mainRecorder(KeyCombo { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag }, services().processes);
    });
    add(u"recorder"_qs, u"idle-notset"_qs, [] { return secondRecorder(); });
    add(u"recorder"_qs, u"idle-clash"_qs, [] {
        return mainRecorder(KeyCombo { 49, KeyCombo::optionFlag }, services().launcher);
    });
    add(
        u"recorder"_qs, u"recording-waiting"_qs,
        [] {
            return mainRecorder(KeyCombo { 61, 0 }, services().processes);
        },
        recording({}));
    add(
        u"recorder"_qs, u"recording-pending"_qs,
        [] {
            return mainRecorder(KeyCombo { 61, 0 }, services().processes);
        },
        recording({ { 37, XK_Control_L, {} }, { 50, XK_Shift_L, Qt::ControlModifier },
            { 45, XK_K, Qt::ControlModifier | Qt::ShiftModifier } }));
    add(
        u"recorder"_qs, u"recording-problem"_qs,
        [] {
            return mainRecorder(KeyCombo { 61, 0 }, services().processes);
        },
        recording({ { 38, XK_a, {} } }));
});

} // namespace
