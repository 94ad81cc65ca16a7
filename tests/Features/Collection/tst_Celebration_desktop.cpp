#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

#include "support/X11Bystander.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <optional>

// The celebration with the real program, on a desktop with a window manager and a compositor:
// a first dictation of more than 12 words unlocks a character, and its card shows at the bottom
// centre above the application in front, which keeps the keyboard; a click on the card opens
// Tavro's main window on the Collection tab.
namespace {
const QByteArray kPanelTitle = "New Tavry unlocked";

// The desktop as a bystander sees it through its own connection.
class X : public X11Bystander
{
public:
    // The usable area of the first desktop, as the window manager publishes it.
    QRect workArea() const
    {
        const std::vector<unsigned long> v = property(DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL, 4);
        if (v.size() != 4)
            return QRect(0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0));
        return QRect(int(long(v[0])), int(long(v[1])), int(long(v[2])), int(long(v[3])));
    }

    std::optional<unsigned long> desktop(Window window) const
    {
        const std::vector<unsigned long> v = property(window, "_NET_WM_DESKTOP", XA_CARDINAL, 1);
        if (v.empty())
            return std::nullopt;
        return v.front() & 0xFFFFFFFFUL;
    }

    unsigned keycode(KeySym symbol) const { return XKeysymToKeycode(display, symbol); }

    // The root's child holding `window` (the frame the window manager put around it, or itself).
    Window topLevel(Window window) const
    {
        for (int depth = 0; depth < 16 && window != None; ++depth) {
            Window root = None, parent = None;
            Window *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count))
                return None;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
        return None;
    }

    // The root's children from the bottom of the stack to the top.
    std::vector<Window> stack() const
    {
        Window root = None, parent = None;
        Window *children = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children)
            result.assign(children, children + count);
        if (children)
            XFree(children);
        return result;
    }

    // The overlay's window while it is on screen.
    std::optional<Window> overlay() const
    {
        for (const Window window : stack()) {
            if (title(window) == "Dictation overlay" && viewable(window))
                return window;
        }
        return std::nullopt;
    }

    // Whether `upper` is stacked above `lower`, both children of the root.
    bool above(Window upper, Window lower) const
    {
        const std::vector<Window> all = stack();
        const auto up = std::find(all.begin(), all.end(), upper);
        const auto down = std::find(all.begin(), all.end(), lower);
        return up != all.end() && down != all.end() && up > down;
    }
};

// Waits up to `timeoutMs` for `condition`, running `watch` on every turn.
bool waitFor(const std::function<bool()> &condition, int timeoutMs, const std::function<void()> &watch = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition())
            return true;
        if (watch)
            watch();
        QTest::qWait(20);
    }
    return condition();
}
} // namespace

class TestCelebrationDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstDictationCelebratesWithoutTakingTheKeyboard_data();
    void firstDictationCelebratesWithoutTakingTheKeyboard();
};

void TestCelebrationDesktop::firstDictationCelebratesWithoutTakingTheKeyboard_data()
{
    QTest::addColumn<QString>("overlayStyle");
    // A translation asked for that cannot be done here (no French on this computer, nobody signed
    // in).
    QTest::addColumn<bool>("untranslated");
    QTest::newRow("mini overlay") << u"mini"_qs << false;
    // The card with the dictation's result is still up when the celebration comes, and as wide:
    // the celebration must be above it to be read.
    QTest::newRow("card overlay") << u"card"_qs << false;
    // Unless the card says the words went out untranslated: a failure is read first, and the
    // celebration waits under it until the card goes.
    QTest::newRow("card overlay telling a failure") << u"card"_qs << true;
}

void TestCelebrationDesktop::firstDictationCelebratesWithoutTakingTheKeyboard()
{
    QFETCH(QString, overlayStyle);
    QFETCH(bool, untranslated);
    QVERIFY(atspi_init() >= 0);
    X x;
    QVERIFY(x.display);
    // A clip long enough to pass 12 words even if a few are misheard.
    std::optional<SpeechTestData::Clip> clip;
    for (const SpeechTestData::Clip &candidate : SpeechTestData::librivoxClips()) {
        if (SpeechTestData::words(candidate.reference).size() >= 18) {
            clip = candidate;
            break;
        }
    }
    QVERIFY(clip);

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(u"{\"hasCompletedOnboarding\": true, \"overlayStyle\": \"%1\"%2}"_qs.arg(overlayStyle)
                                    .arg(untranslated ? u", \"translationTarget\": \"fr\""_qs : QString())
                                    .toUtf8()));
    // French is offered only where an account service is (none signed in here, so it fails).
    BackendDouble backend;
    QVERIFY2(tavro.start(untranslated ? DesktopAccount::reaching(backend) : QProcessEnvironment())
            && tavro.waitForReadyToDictate(30000) && target.activate(),
        qPrintable(tavro.logText()));
    const Window front = x.activeWindow();
    QVERIFY(front != None);
    QVERIFY(x.title(front) != "Tavro");

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip->path, 60000));
    const QString dictated = target.nextText(20000);
    QVERIFY2(SpeechTestData::words(dictated).size() > 12, qPrintable(dictated + tavro.logText()));

    bool activeKept = true;
    const auto watch = [&] {
        if (x.activeWindow() != front)
            activeKept = false;
    };
    std::optional<Window> panel;
    QVERIFY2(waitFor(
                 [&] {
                     panel = x.managed(kPanelTitle);
                     return panel && x.viewable(*panel);
                 },
                 15000, watch),
        qPrintable(tavro.logText()));
    if (untranslated) {
        // While the card tells the failure, it is stacked above the celebration; once it goes, the
        // celebration is there to be read and clicked.
        QVERIFY2(waitFor(
                     [&] {
                         const std::optional<Window> card = x.overlay();
                         return card && x.above(*card, x.topLevel(*panel));
                     },
                     2000, watch),
            x.overlay() ? "the celebration covers the failure" : "the result card is not up with the celebration");
        QVERIFY(waitFor([&] { return !x.overlay(); }, 15000, watch));
        QVERIFY(x.viewable(*panel));
        // The rest is the other rows' (here the account service's welcome would stand in front of
        // the collection).
        QVERIFY(activeKept);
        return;
    } else if (overlayStyle == u"card"_qs) {
        // While the result card shows, the celebration is stacked above it.
        QVERIFY2(waitFor(
                     [&] {
                         const std::optional<Window> card = x.overlay();
                         return card && x.above(x.topLevel(*panel), *card);
                     },
                     2000, watch),
            x.overlay() ? "the overlay covers the celebration" : "the result card is not up with the celebration");
    }
    QTest::qWait(400);
    watch();

    // Bottom centre of the usable area, 70 above its end, above everything and on every workspace.
    const QRect frame = x.geometry(*panel);
    const QRect area = x.workArea();
    QCOMPARE(frame.width(), 360);
    QVERIFY2(qAbs(frame.center().x() - area.center().x()) <= 1, qPrintable(u"%1"_qs.arg(frame.x())));
    QCOMPARE(frame.y() + frame.height(), area.y() + area.height() - 70);
    QVERIFY(x.hasState(*panel, "_NET_WM_STATE_ABOVE"));
    // Openbox keeps a sticky window on every desktop rather than listing the state.
    QVERIFY(x.hasState(*panel, "_NET_WM_STATE_STICKY") || x.desktop(*panel) == 0xFFFFFFFF);
    QVERIFY(x.hasState(*panel, "_NET_WM_STATE_SKIP_TASKBAR"));
    const std::vector<Window> stacking = x.windows("_NET_CLIENT_LIST_STACKING");
    QVERIFY(!stacking.empty());
    QCOMPARE(stacking.back(), *panel);

    // The application in front kept the keyboard: a key typed now reaches its field.
    QVERIFY(activeKept);
    QCOMPARE(x.activeWindow(), front);
    const unsigned z = x.keycode(XK_z);
    FrontApplication::sendKey(z, true);
    FrontApplication::sendKey(z, false);
    const QString typed = target.nextText(3000);
    QVERIFY2(typed.endsWith(u'z'), qPrintable(typed));

    // A click on the card: the panel goes and the main window comes forward on the Collection tab.
    FrontApplication::sendButton(1, true, frame.center());
    FrontApplication::sendButton(1, false, frame.center());
    QVERIFY(waitFor([&] { return !x.viewable(*panel); }, 3000));
    QVERIFY(waitFor([&] { return x.title(x.activeWindow()) == "Tavro"; }, 5000));
    bool collectionShown = false;
    waitFor(
        [&] {
            const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(tavro.process.processId());
            const AtspiTree::Node *view = AtspiTree::find(nodes, u"label"_qs, u"Tavries Collection"_qs);
            collectionShown = view && view->has(ATSPI_STATE_SHOWING);
            return collectionShown;
        },
        5000);
    QVERIFY2(collectionShown, "the main window does not show the Collection tab");
}

int main(int argc, char *argv[])
{
    TestCelebrationDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Celebration_desktop.moc"
