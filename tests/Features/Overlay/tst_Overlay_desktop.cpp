#include "support/AtspiTree.h"
#include "support/ChildWindow.h"
#include "support/FrontApplication.h"
#include "support/ProcessLines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>

#include "support/X11Bystander.h"

#include <X11/Xutil.h>
// Xlib's event names would hide Qt's.
#undef FocusIn
#undef FocusOut

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

// The overlay of the real program over another application's text field: it shows only once a
// press can no longer be a tap, never takes the focus, takes clicks in the card style and lets
// them through in the mini style.
namespace {
const QByteArray kOverlayTitle = "Dictation overlay";

// The application in front: a wide window along the bottom of the screen holding one text field.
// Reports "ready", every loss of focus or activation, and every mouse press with its position.
int runTarget(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Overlay target"_qs);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setMinimumHeight(340);
    layout->addWidget(field);
    struct Reporter : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            switch (event->type()) {
            case QEvent::FocusOut:
                std::printf("focus out\n");
                break;
            case QEvent::WindowDeactivate:
                std::printf("deactivated\n");
                break;
            case QEvent::MouseButtonPress: {
                const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
                std::printf("click %d %d\n", at.x(), at.y());
                break;
            }
            default:
                return false;
            }
            std::fflush(stdout);
            return false;
        }
    } reporter;
    field->installEventFilter(&reporter);
    window.installEventFilter(&reporter);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).trimmed() == "quit") {
            QCoreApplication::quit();
            return;
        }
        if (QByteArray(line).trimmed() == "status") {
            std::printf("status %d %d\n", window.isActiveWindow() ? 1 : 0, field->hasFocus() ? 1 : 0);
            std::fflush(stdout);
        }
        if (QByteArray(line).trimmed() == "where") {
            const QRect r = window.geometry();
            std::printf("where %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
            std::fflush(stdout);
        }
        if (QByteArray(line).trimmed() == "activate") {
            window.raise();
            window.activateWindow();
            field->setFocus();
            ChildWindow::whenActive(window, *field, [field, &window] {
                std::printf("activated %d %d\n", window.isActiveWindow() ? 1 : 0, field->hasFocus() ? 1 : 0);
                std::fflush(stdout);
            });
        }
    });
    window.setGeometry(0, 740, 1920, 340);
    window.show();
    window.activateWindow();
    field->setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// The X server as a bystander sees it: besides what every bystander sees, windows mapped and
// unmapped on the root, the input focus, pixels, and injected keys.
class X : public X11Bystander
{
public:
    X()
    {
        if (display) {
            XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
            XSync(display, False);
        }
    }

    bool compositorRunning() const
    {
        return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
    }

    Window inputFocus() const
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    bool isOverlay(Window window) const { return title(window).startsWith(kOverlayTitle); }

    // The overlay's next map (or unmap) within `timeoutMs`; `watch` runs on every turn.
    std::optional<Window> next(int type, int timeoutMs, const std::function<void()> &watch = {})
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == type && type == MapNotify && isOverlay(event.xmap.window))
                    return event.xmap.window;
                if (event.type == type && type == UnmapNotify && isOverlay(event.xunmap.window))
                    return event.xunmap.window;
            }
            if (watch)
                watch();
            QTest::qWait(2);
        }
        return std::nullopt;
    }

    QColor pixel(Window window, int x, int y) const
    {
        XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    }

    void key(bool down) { FrontApplication::pressRightAlt(down); }
};

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 4 && qAbs(a.green() - b.green()) <= 4 && qAbs(a.blue() - b.blue()) <= 4;
}
} // namespace

class TestOverlayDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void heldShortcutShowsTheCardWithoutTakingFocus();
    void tapShowsNothing();
    void miniCapsuleLetsClicksThrough();
    void capsuleSaysWhatTheDictationDoes();

private:
    void start(const QString &style, bool handsFree = false);

    std::unique_ptr<QProcess> m_target;
    std::unique_ptr<ProcessLines> m_targetLines;
    std::unique_ptr<FrontApplication::Program> m_tavro;
    std::unique_ptr<X> m_x;
};

void TestOverlayDesktop::init()
{
    m_x = std::make_unique<X>();
    QVERIFY(m_x->display);
    QVERIFY2(m_x->compositorRunning(), "no compositor on the test display");
}

void TestOverlayDesktop::cleanup()
{
    m_tavro.reset();
    if (m_target) {
        m_target->write("quit\n");
        m_target->waitForFinished(5000);
    }
    m_targetLines.reset();
    m_target.reset();
    m_x.reset();
}

void TestOverlayDesktop::start(const QString &style, bool handsFree)
{
    m_tavro = std::make_unique<FrontApplication::Program>();
    QVERIFY(
        m_tavro->writeSettings(u"{\"hasCompletedOnboarding\": true, \"overlayStyle\": \"%1\", \"handsFreeMode\": %2}"_qs
                                   .arg(style, handsFree ? u"true"_qs : u"false"_qs)
                                   .toUtf8()));

    m_target = std::make_unique<QProcess>();
    m_targetLines = std::make_unique<ProcessLines>(*m_target);
    m_target->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_target->start(QCoreApplication::applicationFilePath(), { u"--overlay-target"_qs });
    QVERIFY(!m_targetLines->take(u"ready"_qs, 10000).isNull());

    QVERIFY2(m_tavro->start(), qPrintable(m_tavro->logText()));
    // Start-up's work done (the recognizer loads last, the main window maps), so that the press
    // is timed against a program at rest and nothing of Tavro's takes the keyboard after it.
    QVERIFY2(m_tavro->waitForReadyToDictate(30000), qPrintable(m_tavro->logText()));

    // The text field in front, with the keyboard.
    m_target->write("activate\n");
    QCOMPARE(m_targetLines->take(u"activated"_qs, 5000), u"1 1"_qs);
    // The window manager names the active window on the root after it has given the keyboard,
    // which the target may hear of first, and may name none for a moment as it takes the keyboard
    // from Tavro's main window: the press waits until the target is named, 200 ms running.
    QElapsedTimer named;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Window active = m_x->activeWindow();
            if (active == None || m_x->title(active) != "Overlay target") {
                named.invalidate();
                return false;
            }
            if (!named.isValid())
                named.start();
            return named.elapsed() >= 200;
        },
        5000));
    m_targetLines->take(u"focus out"_qs, 0);
    m_targetLines->take(u"deactivated"_qs, 0);
    // Nothing of Tavro's maps from now on but the overlay.
    while (XPending(m_x->display)) {
        XEvent event;
        XNextEvent(m_x->display, &event);
    }
}

void TestOverlayDesktop::heldShortcutShowsTheCardWithoutTakingFocus()
{
    start(u"card"_qs);
    if (QTest::currentTestFailed())
        return;
    const Window front = m_x->activeWindow();
    QVERIFY(front != None);
    const Window focused = m_x->inputFocus();
    bool activeKept = true;
    bool focusKept = true;
    const auto watch = [&] {
        if (m_x->activeWindow() != front)
            activeKept = false;
        if (m_x->inputFocus() != focused)
            focusKept = false;
    };

    QElapsedTimer held;
    m_x->key(true);
    held.start();
    const std::optional<Window> overlay = m_x->next(MapNotify, 3000, watch);
    const qint64 mappedAfter = held.elapsed();
    std::printf("The card overlay mapped %lld ms after the press of right Alt\n", static_cast<long long>(mappedAfter));
    QVERIFY2(overlay, qPrintable(m_tavro->logText()));
    QVERIFY2(mappedAfter >= 340 && mappedAfter < 1000, qPrintable(QString::number(mappedAfter)));

    // The translation chip is the first raised capsule after the title in the header. The card
    // lays its header out again just after its first paint: the chip is looked for until it is
    // painted in the same place twice running.
    const int headerY = 30 + 14 + 20;
    std::optional<int> chipX;
    const auto chipPainted = [&] {
        watch();
        std::optional<int> found;
        for (int x = 30 + 14 + 80; x < 30 + 440 - 14 && !found; ++x) {
            if (near(m_x->pixel(*overlay, x, headerY), QColor(42, 39, 36)))
                found = x;
        }
        return std::exchange(chipX, found) == found && found.has_value();
    };
    QVERIFY2(QTest::qWaitFor(chipPainted, 3000), "no translation chip in the card's header");

    // The card at the bottom centre of the screen, 440 wide inside its clear margin.
    const QRect frame = m_x->geometry(*overlay);
    QCOMPARE(frame.width(), 500);
    QCOMPARE(frame.x() + frame.width() / 2, 960);
    QVERIFY(frame.bottom() >= 1080 - 4 - 2);
    const QPoint chip = frame.topLeft() + QPoint(*chipX + 12, headerY);
    m_x->click(chip);
    const auto chosen = [&] {
        watch();
        return near(m_x->pixel(*overlay, *chipX + 2, headerY), QColor(232, 102, 58));
    };
    QVERIFY2(QTest::qWaitFor(chosen, 2000), qPrintable(m_x->pixel(*overlay, *chipX + 2, headerY).name()));

    // Held for a second in all, then the dictation runs its course.
    while (held.elapsed() < 1000) {
        watch();
        QTest::qWait(5);
    }
    m_x->key(false);
    QVERIFY2(m_x->next(UnmapNotify, 15000, watch), qPrintable(m_tavro->logText()));
    // The window manager's active window and the X keyboard focus never moved; the field still
    // has the keyboard.
    QVERIFY(activeKept);
    QVERIFY(focusKept);
    QCOMPARE(m_x->activeWindow(), front);
    m_target->write("status\n");
    QCOMPARE(m_targetLines->take(u"status "_qs, 2000), u"1 1"_qs);
}

void TestOverlayDesktop::tapShowsNothing()
{
    start(u"card"_qs);
    if (QTest::currentTestFailed())
        return;
    // A tap, shorter than a hold: the time is what the user does.
    m_x->key(true);
    QTest::qWait(200);
    m_x->key(false);
    QVERIFY(!m_x->next(MapNotify, 1500));
}

void TestOverlayDesktop::miniCapsuleLetsClicksThrough()
{
    // Hands-free, so that no Alt is held during the click (the window manager takes Alt+click).
    start(u"mini"_qs, true);
    if (QTest::currentTestFailed())
        return;
    m_x->key(true);
    m_x->key(false);
    const std::optional<Window> overlay = m_x->next(MapNotify, 3000);
    QVERIFY2(overlay, qPrintable(m_tavro->logText()));
    QTest::qWait(150);
    const QPoint capsule = m_x->geometry(*overlay).center();
    // Beside the capsule the window below takes the click, as a control.
    m_x->click(QPoint(100, capsule.y()));
    QCOMPARE(m_targetLines->take(u"click "_qs, 2000), u"100 %1"_qs.arg(capsule.y()));
    m_x->click(capsule);
    const QString click = m_targetLines->take(u"click "_qs, 2000);
    m_x->key(true);
    m_x->key(false);
    m_target->write("where\n");
    const QString where = m_targetLines->take(u"where "_qs, 2000);
    QVERIFY2(!click.isNull(),
        qPrintable(u"the click at %1,%2 on the capsule did not reach the window below at %3"_qs.arg(capsule.x())
                       .arg(capsule.y())
                       .arg(where)));
    QCOMPARE(click, u"%1 %2"_qs.arg(capsule.x()).arg(capsule.y()));
    QVERIFY(m_x->next(UnmapNotify, 15000));
}

void TestOverlayDesktop::capsuleSaysWhatTheDictationDoes()
{
    // The overlay is heard coming on the screen as a window of its own.
    AtspiTree::EventLog shown("object:state-changed:showing");
    QVERIFY(shown.registered());
    start(u"mini"_qs, true);
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = m_tavro->process.processId();
    // The overlay's window as a screen reader reads it (the program's other windows left aside).
    const auto overlayTree = [pid] {
        std::vector<AtspiTree::Node> nodes;
        const AtspiTree::Accessible app = AtspiTree::application(pid);
        const gint count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
        for (gint i = 0; i < count && nodes.empty(); ++i) {
            const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
            if (window && AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr)) == kOverlayTitle)
                AtspiTree::collect(window.get(), nodes);
        }
        return nodes;
    };
    // The capsule's status: its role, name and description.
    const auto status = [&overlayTree]() -> std::optional<QString> {
        for (const AtspiTree::Node &node : overlayTree()) {
            if (node.role == u"status bar" && node.name == u"Dictation" && node.has(ATSPI_STATE_SHOWING))
                return AtspiTree::take(atspi_accessible_get_description(node.object.get(), nullptr));
        }
        return std::nullopt;
    };
    m_x->key(true);
    m_x->key(false);
    QVERIFY2(m_x->next(MapNotify, 3000), qPrintable(m_tavro->logText()));
    QTRY_COMPARE_WITH_TIMEOUT(status(), std::optional(u"Listening"_qs), 5000);
    QTRY_VERIFY(std::any_of(shown.events().begin(), shown.events().end(), [](const AtspiTree::EventLog::Event &event) {
        return event.role == u"frame"_qs && event.name == QString::fromLatin1(kOverlayTitle) && event.detail == 1;
    }));
    // Nothing in it is read as an element of no kind.
    for (const AtspiTree::Node &node : overlayTree())
        QVERIFY2(node.role != u"invalid", qPrintable(node.name));
    // The user's stopping tap comes a moment after the first: the capsule can say "Listening"
    // within the key's bounce of that tap's release, and a press that soon is taken for it.
    QTest::qWait(300);
    m_x->key(true);
    m_x->key(false);
    // Then what follows: writing, the words written, or what went wrong.
    QTRY_VERIFY_WITH_TIMEOUT(status() && !status()->isEmpty() && status() != u"Listening"_qs, 15000);
    QVERIFY(m_x->next(UnmapNotify, 15000));
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--overlay-target") == 0)
        return runTarget(argc, argv);
    QApplication app(argc, argv);
    TestOverlayDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Overlay_desktop.moc"
