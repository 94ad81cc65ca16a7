#include "App/DictationFlow.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

// A shortcut of modifier keys alone, dictating into an application whose menu bar a lone Alt
// tap puts into keyboard navigation: every dictation's words arrive in its field, the menu bar
// never takes the keyboard, and what the user types afterwards lands in the field. Right Alt
// stays AltGr for typing when it is not the shortcut.
namespace {

// X key codes of the test desktop's keyboard (evdev).
constexpr unsigned kLeftControl = 37;
constexpr unsigned kLeftAlt = 64;
constexpr unsigned kRightAlt = 108;
constexpr unsigned kRightSuper = 134;

enum class Style {
    hold, // held while speaking
    doubleTapLock, // tapped, pressed again at once to lock, pressed once more to stop
    handsFree, // one press starts, the next stops
};

void pressKeys(const QList<unsigned> &keys, bool down)
{
    if (down) {
        for (const unsigned key : keys)
            FrontApplication::sendKey(key, true);
    } else {
        for (auto it = keys.crbegin(); it != keys.crend(); ++it)
            FrontApplication::sendKey(*it, false);
    }
}

// A quick press and release, as a user taps a key: the time it is held is the behaviour.
void tapKeys(const QList<unsigned> &keys)
{
    pressKeys(keys, true);
    QTest::qWait(80);
    pressKeys(keys, false);
}

void forgetEarlierPresses(FrontApplication::Program &tavro)
{
    while (tavro.lines.takeAny(FrontApplication::recordingLines(), 0) >= 0) { }
}

// Waits for `presses` more presses to say that they record.
bool recorded(FrontApplication::Program &tavro, int presses = 1)
{
    for (int i = 0; i < presses; ++i) {
        if (tavro.lines.takeAny(FrontApplication::recordingLines(), 10000) < 0)
            return false;
    }
    return true;
}

bool play(const QString &path)
{
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, path });
    const bool played = player.waitForFinished(30000) && player.exitCode() == 0;
    // The user ends a moment after the last word, a pause no event marks.
    QTest::qWait(300);
    return played;
}

// One dictation of `path` with the shortcut `keys` in `style`; false when it did not record or
// the speech could not be played.
bool dictate(FrontApplication::Program &tavro, const QList<unsigned> &keys, Style style, const QString &path)
{
    forgetEarlierPresses(tavro);
    bool recording = false;
    switch (style) {
    case Style::hold:
        pressKeys(keys, true);
        recording = recorded(tavro);
        break;
    case Style::doubleTapLock:
        // The locking press comes as soon after the tap as a user's second press of a double tap.
        tapKeys(keys);
        QTest::qWait(150);
        pressKeys(keys, true);
        recording = recorded(tavro, 2);
        pressKeys(keys, false);
        break;
    case Style::handsFree:
        tapKeys(keys);
        recording = recorded(tavro);
        break;
    }
    const bool played = recording && play(path);
    if (style == Style::hold)
        pressKeys(keys, false);
    else
        tapKeys(keys);
    return played;
}

// Types `keysyms` into the window that has the keyboard, each with `modifier` held (0 for none).
void typeKeys(const QList<KeySym> &keysyms, unsigned modifier = 0)
{
    Display *display = XOpenDisplay(nullptr);
    QList<unsigned> codes;
    for (const KeySym keysym : keysyms)
        codes.append(XKeysymToKeycode(display, keysym));
    XCloseDisplay(display);
    for (const unsigned code : codes) {
        if (modifier)
            FrontApplication::sendKey(modifier, true);
        FrontApplication::sendKey(code, true);
        FrontApplication::sendKey(code, false);
        if (modifier)
            FrontApplication::sendKey(modifier, false);
    }
}

QByteArray settingsWith(const KeyCombo &shortcut, bool handsFree)
{
    const QJsonObject settings { { u"hasCompletedOnboarding"_qs, true }, { u"hotkeyKeyCode"_qs, shortcut.keyCode },
        { u"hotkeyModifiers"_qs, qint64(shortcut.modifiers) }, { u"hotkeyDefaultsMigratedV2"_qs, true },
        { u"handsFreeMode"_qs, handsFree } };
    return QJsonDocument(settings).toJson();
}

// The device id of XTest's keyboard.
int xtestKeyboard()
{
    Display *display = XOpenDisplay(nullptr);
    int count = 0;
    int found = 0;
    XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && QByteArray(devices[i].name).contains("XTEST"))
            found = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    XCloseDisplay(display);
    return found;
}

QString menuBarReports(const FrontApplication::Window &target)
{
    QStringList reports = target.lines.all();
    reports.removeIf([](const QString &line) { return !line.startsWith(u"keyboard left the field"_qs); });
    return reports.join(u'\n');
}

} // namespace

Q_DECLARE_METATYPE(Style)

class TestLoneModifierShortcutDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyDictationArrivesWithTheMenuBarLeftAlone_data();
    void everyDictationArrivesWithTheMenuBarLeftAlone();
    void rightAltTypesAltGrCharactersWhenItIsNotTheShortcut();
};

void TestLoneModifierShortcutDesktop::everyDictationArrivesWithTheMenuBarLeftAlone_data()
{
    QTest::addColumn<KeyCombo>("shortcut");
    QTest::addColumn<QList<unsigned>>("keys");
    QTest::addColumn<Style>("style");
    QTest::addColumn<int>("dictations");

    const KeyCombo rightAlt { 61, 0 };
    const KeyCombo rightSuper { 54, 0 };
    const KeyCombo controlAlt { KeyCombo::modifierSetKeyCode, 0x1 | 0x20 };
    QTest::newRow("right Alt held") << rightAlt << QList<unsigned> { kRightAlt } << Style::hold << 10;
    QTest::newRow("Super held") << rightSuper << QList<unsigned> { kRightSuper } << Style::hold << 10;
    QTest::newRow("left Ctrl + left Alt held")
        << controlAlt << QList<unsigned> { kLeftControl, kLeftAlt } << Style::hold << 10;
    QTest::newRow("right Alt locked by a double tap")
        << rightAlt << QList<unsigned> { kRightAlt } << Style::doubleTapLock << 4;
    QTest::newRow("right Alt hands-free") << rightAlt << QList<unsigned> { kRightAlt } << Style::handsFree << 4;
}

void TestLoneModifierShortcutDesktop::everyDictationArrivesWithTheMenuBarLeftAlone()
{
    QFETCH(KeyCombo, shortcut);
    QFETCH(QList<unsigned>, keys);
    QFETCH(Style, style);
    QFETCH(int, dictations);
    // The shortest clip: what is tested is that the words arrive, not how well they are heard.
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);

    FrontApplication::Window target(FrontApplication::Window::Kind::withMenuBar);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(settingsWith(shortcut, style == Style::handsFree)));
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QString field;
    QList<qint64> arrivals;
    for (int i = 0; i < dictations; ++i) {
        QVERIFY2(dictate(tavro, keys, style, clip.path), qPrintable(tavro.logText()));
        QElapsedTimer sinceStop;
        sinceStop.start();
        const QString text = target.nextText(30000);
        arrivals.append(sinceStop.elapsed());
        QVERIFY2(text.size() > field.size() && text.startsWith(field),
            qPrintable(u"dictation %1: \"%2\" after \"%3\"\n%4\n%5"_qs.arg(i + 1).arg(
                text, field, menuBarReports(target), tavro.logText())));
        field = text;
        QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
    }
    std::sort(arrivals.begin(), arrivals.end());
    std::printf("%d of %d dictations arrived; from the shortcut's last release to the text: median %lld ms, "
                "longest %lld ms\n",
        int(arrivals.size()), dictations, static_cast<long long>(arrivals.at(arrivals.size() / 2)),
        static_cast<long long>(arrivals.last()));
    std::fflush(stdout);

    // The field still has the keyboard: what the user types next is typed there.
    typeKeys({ XK_o, XK_k });
    QCOMPARE(target.nextText(5000), field + u"o"_qs);
    QCOMPARE(target.nextText(5000), field + u"ok"_qs);
    QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
    QVERIFY2(!tavro.logText().contains(u"Text insertion failed"_qs), qPrintable(tavro.logText()));
}

// On a layout where right Alt is AltGr, with Super as the shortcut, AltGr still types the
// characters of its level; a tap of the shortcut types nothing.
void TestLoneModifierShortcutDesktop::rightAltTypesAltGrCharactersWhenItIsNotTheShortcut()
{
    // Each keyboard device has a map of its own (setxkbmap sets the core keyboard's unless told a
    // device), and XTest's keyboard types the test's keys.
    const QStringList xtest { u"-device"_qs, QString::number(xtestKeyboard()) };
    for (const QStringList &device : { QStringList(), xtest })
        QCOMPARE(QProcess::execute(u"setxkbmap"_qs, device + QStringList { u"-layout"_qs, u"de"_qs }), 0);
    const auto restore = qScopeGuard([&] {
        for (const QStringList &device : { QStringList(), xtest })
            QProcess::execute(u"setxkbmap"_qs, device + QStringList { u"-layout"_qs, u"us"_qs });
    });
    FrontApplication::Window target(FrontApplication::Window::Kind::withMenuBar);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(settingsWith({ 54, 0 }, false)));
    QVERIFY2(tavro.start() && target.activate(), qPrintable(tavro.logText()));

    tapKeys({ kRightSuper });
    // AltGr+q is "@" and AltGr+e "€" on the German layout.
    typeKeys({ XK_q, XK_e }, kRightAlt);
    QCOMPARE(target.nextText(5000), u"@"_qs);
    QCOMPARE(target.nextText(5000), u"@€"_qs);
    QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
}

int main(int argc, char *argv[])
{
    TestLoneModifierShortcutDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LoneModifierShortcut_desktop.moc"
