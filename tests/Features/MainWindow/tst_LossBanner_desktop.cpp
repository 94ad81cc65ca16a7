#include "App/DictationFlow.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/ProgramWindows.h"
#include "support/Starvation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <optional>

// The real program launched on a machine as busy as just after a login, its two cores shared with
// busy loops from its first moment until its window maps, with many kept recordings of its last
// run that it cannot read: the banner that tells the user counts them in one line that names the
// folder they were put in (each path is in the log), takes a few lines of the window, is announced
// to a screen reader as it comes, and stays on the main window, however late that shows, until the
// user dismisses it.
class TestLossBannerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void unreadableKeptRecordingsAreToldUntilDismissed();
};

namespace {

using AtspiTree::Accessible;

constexpr int kUnreadable = 25;
// How long a success or a failure stays on the shown window: a loss is still there after twice
// that.
constexpr double kNoticeSeconds = 4.0;
// Long enough for each step of a starved program on a busy machine (its window has been seen to
// map nearly two minutes after its launch), short of a hang.
constexpr int kSlowestMs = 180000;
// How often the X server is asked whether the main window is mapped.
constexpr int kMapPollMs = 10;

// The first element on the screen (entered only through elements on the screen, so that a
// starved program is asked little) whose name holds `part`.
Accessible findShowing(AtspiAccessible *parent, const QString &part, int depth = 0)
{
    if (depth > 25)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(parent, nullptr);
    for (gint i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(parent, i, nullptr));
        if (!child)
            continue;
        std::unique_ptr<AtspiStateSet, AtspiTree::Unref> states(atspi_accessible_get_state_set(child.get()));
        if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            continue;
        if (AtspiTree::take(atspi_accessible_get_name(child.get(), nullptr)).contains(part))
            return child;
        if (Accessible found = findShowing(child.get(), part, depth + 1))
            return found;
    }
    return nullptr;
}

// Whether the element is still on the screen with a name that holds `part`.
bool stillShowing(AtspiAccessible *element, const QString &part)
{
    std::unique_ptr<AtspiStateSet, AtspiTree::Unref> states(atspi_accessible_get_state_set(element));
    if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)
        || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
        return false;
    GError *error = nullptr;
    const QString name = AtspiTree::take(atspi_accessible_get_name(element, &error));
    if (error) {
        g_error_free(error);
        return false;
    }
    return name.contains(part);
}

} // namespace

void TestLossBannerDesktop::unreadableKeptRecordingsAreToldUntilDismissed()
{
    FrontApplication::Program tavro;
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < kUnreadable; ++i) {
        QFile kept(folder + u'/' + QString::fromLatin1(DictationFlow::keptRecordingPrefix)
            + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QString::fromLatin1(DictationFlow::keptRecordingSuffix));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        QVERIFY(kept.write("not a recording") > 0);
    }

    AtspiTree::EventLog shown("object:state-changed:showing");
    QVERIFY(shown.registered());
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    // The window is mapped after the last question that found it unmapped was asked, however late
    // this test is answered or runs: from then on, the banner is to stay its whole time.
    double unmappedAt = FrontApplication::monotonicSeconds();
    tavro.launch();
    QVERIFY(tavro.process.waitForStarted());
    const qint64 pid = tavro.process.processId();
    std::optional<Starvation> starvation(std::in_place, pid, 12, 2);
    QVERIFY(starvation->started());
    bool mapped = false;
    while (!mapped && sinceLaunch.elapsed() < kSlowestMs) {
        const double asked = FrontApplication::monotonicSeconds();
        mapped = ProgramWindows::waitForWindow(pid, ProgramWindows::isMainWindow, 0).has_value();
        if (!mapped) {
            unmappedAt = asked;
            QTest::qWait(kMapPollMs);
        }
    }
    QVERIFY2(mapped, qPrintable(tavro.logText()));
    const double mappedAfter = double(sinceLaunch.elapsed()) / 1000;
    // The busy time ends, as a while after a login: what counts is that the banner's time ran from
    // the map, not from the launch, and the program answers the questions below in time to tell.
    starvation.reset();

    // Each file was put aside, named in the log; the banner counts them and names their folder.
    const QStringList aside = QDir(folder).entryList({ u"*.corrupt-*"_qs }, QDir::Files);
    QCOMPARE(aside.size(), kUnreadable);
    const QString told
        = DictationFlow::unreadableRecordingsMessage.arg(kUnreadable).arg(QDir::toNativeSeparators(folder));
    Accessible banner;
    QString text;
    int looks = 0;
    bool onTheBus = false;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     ++looks;
                     Accessible app = AtspiTree::application(pid);
                     onTheBus = onTheBus || app;
                     banner = app ? findShowing(app.get(), told) : nullptr;
                     text = banner ? AtspiTree::take(atspi_accessible_get_name(banner.get(), nullptr)) : QString();
                     return bool(banner);
                 },
                 kSlowestMs),
        qPrintable(u"Looked %1 times, %2 s after the map (on the accessibility bus: %3). On the screen: "_qs.arg(looks)
                       .arg(FrontApplication::monotonicSeconds() - unmappedAt)
                       .arg(onTheBus)
            + text + u"\n"_qs + tavro.logText()));
    QCOMPARE(text, told);
    const QString log = tavro.logText();
    for (const QString &name : aside) {
        const QString logged = QString::fromLatin1(DictationFlow::unreadableRecordingLog) + u' ' + folder + u'/' + name;
        QVERIFY2(log.contains(logged), qPrintable(logged));
    }
    // A screen reader heard it come, as a notification, which it says.
    QTRY_VERIFY(std::any_of(shown.events().begin(), shown.events().end(), [&](const AtspiTree::EventLog::Event &event) {
        return event.role == u"notification"_qs && event.name == told && event.detail == 1;
    }));
    // A few lines of the window, not the window.
    std::unique_ptr<AtspiComponent, AtspiTree::Unref> component(atspi_accessible_get_component_iface(banner.get()));
    AtspiRect *bounds
        = component ? atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
    QVERIFY(bounds);
    const int height = bounds->height;
    g_free(bounds);
    const std::optional<QRect> window = ProgramWindows::waitForWindow(pid, ProgramWindows::isMainWindow, 0);
    QVERIFY(window);
    std::printf("The losses' banner is %d px high in a window %d px high\n", height, window->height());
    std::fflush(stdout);
    QVERIFY2(height * 5 < window->height(), qPrintable(QString::number(height)));

    // It stays on the shown window past the time any other notice has (nothing would take it down
    // later: its time is past), however late the window came, until the user dismisses it.
    while (FrontApplication::monotonicSeconds() - unmappedAt < 2 * kNoticeSeconds) {
        QVERIFY2(stillShowing(banner.get(), told),
            qPrintable(QString::number(FrontApplication::monotonicSeconds() - unmappedAt)));
        QTest::qWait(20);
    }
    std::printf("Window mapped %.1f s after launch\n", mappedAfter);
    std::fflush(stdout);
    QVERIFY(AtspiTree::pressShowing(pid, u"Dismiss"_qs));
    QTRY_VERIFY(!stillShowing(banner.get(), told));
}

int main(int argc, char *argv[])
{
    TestLossBannerDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LossBanner_desktop.moc"
