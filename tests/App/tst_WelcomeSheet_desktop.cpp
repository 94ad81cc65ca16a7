#include "Features/About/LegalText.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

// The real program, signed out with a backend configured: the welcome sheet is shown over the
// main window. Left alone it costs the processor nothing, and Ctrl+Q quits over it. Its Terms of
// Use open whole over it.
class TestWelcomeSheetDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void idleSheetAndQuit();
    void theTermsOpenWholeOverTheSheet();
};

namespace {

// Processor time the process `pid` used so far, user and system, in seconds; negative when it
// cannot be read.
double cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Fields 14 and 15 of the line: utime and stime, in clock ticks.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// A window of the program and where what it holds lies, in screen coordinates.
struct Holding
{
    QRect window;
    QMap<QString, QRect> parts;
};

// The first window of the program `pid` holding a showing element named `key`, with where each of
// the showing elements it holds named `parts` lies; none while there is no such window, or it does
// not show them all.
std::optional<Holding> windowHolding(qint64 pid, const QString &key, const QStringList &parts)
{
    const AtspiTree::Accessible application = AtspiTree::application(pid);
    if (!application)
        return std::nullopt;
    const gint count = atspi_accessible_get_child_count(application.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiTree::Node window { AtspiTree::Accessible(
            atspi_accessible_get_child_at_index(application.get(), i, nullptr)) };
        if (!window.object || !window.has(ATSPI_STATE_SHOWING))
            continue;
        std::vector<AtspiTree::Node> nodes;
        AtspiTree::collect(window.object.get(), nodes);
        if (!AtspiTree::showingNamed(nodes, key))
            continue;
        Holding holding { AtspiTree::extents(window), {} };
        for (const QString &name : parts) {
            const AtspiTree::Node *part = AtspiTree::showingNamed(nodes, name);
            if (!part)
                return std::nullopt;
            holding.parts.insert(name.left(40), AtspiTree::extents(*part));
        }
        return holding;
    }
    return std::nullopt;
}

} // namespace

void TestWelcomeSheetDesktop::idleSheetAndQuit()
{
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(DesktopAccount::reaching(backend)), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The sheet is up, its e-mail field ready for typing.
    QVERIFY2(waitFor(
                 [&] {
                     const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(pid);
                     const AtspiTree::Node *title = AtspiTree::find(nodes, u"label"_qs, u"Welcome to Tavro"_qs);
                     if (!title || !title->has(ATSPI_STATE_SHOWING))
                         return false;
                     return std::any_of(nodes.begin(), nodes.end(), [](const AtspiTree::Node &node) {
                         return node.role == u"text"_qs && node.has(ATSPI_STATE_FOCUSED);
                     });
                 },
                 20000),
        qPrintable(tavro.logText()));

    // Left alone, once laid out: what a user who never signs in pays for as long as Tavro runs.
    // Measured second by second over ten seconds, after the start-up's own work (the largest:
    // loading the speech recognizer) has ended; the median second decides, so that a late burst
    // of that work on a loaded machine does not, while a sheet that lays itself out again and
    // again keeps every second busy.
    QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
    QList<double> perSecond;
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds(pid);
    QVERIFY(before >= 0);
    double last = before;
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(1000);
        const double now = cpuSeconds(pid);
        QVERIFY(now >= last);
        perSecond << now - last;
        last = now;
    }
    const double used = last - before;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("Welcome sheet shown and idle: %.2f s of processor time in %.1f s (%.1f %% of a core)\n", used, seconds,
        100.0 * used / seconds);
    std::fflush(stdout);
    std::sort(perSecond.begin(), perSecond.end());
    const double median = (perSecond[4] + perSecond[5]) / 2;
    QVERIFY2(median < 0.05, qPrintable(u"%1 s of processor time in the median second"_qs.arg(median)));

    FrontApplication::pressControlQ();
    QVERIFY2(tavro.waitForExit(10000), "still running 10 s after Ctrl+Q over the welcome sheet");
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
}

// The Terms of Use, opened from the sheet, are far larger than it: the reader lies over it, its
// text, its tabs and Done within the window it is in and on the screen, and Done brings the user
// back to the sheet.
void TestWelcomeSheetDesktop::theTermsOpenWholeOverTheSheet()
{
    QVERIFY(atspi_init() >= 0);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(DesktopAccount::reaching(backend)), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QRect sheet;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     const AtspiTree::Node *dialog = AtspiTree::showing(nodes, u"dialog"_qs, u"Tavro"_qs);
                     if (!dialog || !AtspiTree::showing(nodes, u"push button"_qs, u"Terms of Use"_qs))
                         return false;
                     sheet = AtspiTree::extents(*dialog);
                     return true;
                 },
                 20000),
        qPrintable(tavro.logText()));
    QVERIFY(AtspiTree::pressShowing(pid, u"Terms of Use"_qs));

    // The window Done is in, as the window manager has it on the screen, and where Done, the
    // document's first paragraph, its title and the other page's tab lie.
    const QString firstParagraph = LegalText::terms().intro.constFirst();
    std::optional<Holding> reader;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &) {
                     reader = windowHolding(
                         pid, u"Done"_qs, { u"Done"_qs, firstParagraph, u"Terms of Use"_qs, u"Privacy Policy"_qs });
                     return reader.has_value();
                 },
                 10000),
        qPrintable(tavro.logText()));
    const QRect window = reader->window;
    std::printf("Welcome sheet %dx%d at %d,%d; the Terms reader over it %dx%d at %d,%d\n", sheet.width(),
        sheet.height(), sheet.x(), sheet.y(), window.width(), window.height(), window.x(), window.y());
    QVERIFY(window.width() >= 620 && window.height() >= 520);
    QVERIFY(QRect(0, 0, 1920, 1080).contains(window));
    for (const auto &[what, place] : reader->parts.asKeyValueRange())
        QVERIFY2(window.contains(place),
            qPrintable(u"%1 at %2,%3 %4x%5 in a window at %6,%7 %8x%9"_qs.arg(what)
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height())
                           .arg(window.x())
                           .arg(window.y())
                           .arg(window.width())
                           .arg(window.height())));
    // Over the sheet, not inside it.
    QVERIFY(window.intersects(sheet) && !sheet.contains(window));

    QVERIFY(AtspiTree::pressShowing(pid, u"Done"_qs));
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     return !AtspiTree::showing(nodes, u"dialog"_qs, u"Terms of Use"_qs)
                         && AtspiTree::showing(nodes, u"label"_qs, u"Welcome to Tavro"_qs)
                         && AtspiTree::showing(nodes, u"push button"_qs, u"Terms of Use"_qs);
                 },
                 10000),
        qPrintable(tavro.logText()));
}

int main(int argc, char *argv[])
{
    TestWelcomeSheetDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_WelcomeSheet_desktop.moc"
