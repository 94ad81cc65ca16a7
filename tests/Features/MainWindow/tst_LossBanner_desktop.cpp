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
// busy loops from its first moment until its window maps, with kept recordings of its last run
// that it cannot read: the banner that tells the user where each file was put holds every one of
// them, and is on the main window for its whole time after the window shows, however late that is.
class TestLossBannerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void unreadableKeptRecordingsAreToldOnTheShownWindow();
};

namespace {

using AtspiTree::Accessible;

constexpr int kUnreadable = 3;
// How long a notice of a loss stays on the shown window.
constexpr double kNoticeSeconds = 4.0;
// Long enough for each step of a starved program on a busy machine (its window has been seen to
// map nearly two minutes after its launch), short of a hang.
constexpr int kSlowestMs = 180000;
// How often the X server is asked whether the main window is mapped.
constexpr int kMapPollMs = 10;
// The program's timers count whole milliseconds.
constexpr double kTimerGrainSeconds = 0.001;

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

void TestLossBannerDesktop::unreadableKeptRecordingsAreToldOnTheShownWindow()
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

    // Each file was put aside, and the banner names every one.
    const QStringList aside = QDir(folder).entryList({ u"*.corrupt-*"_qs }, QDir::Files);
    QCOMPARE(aside.size(), kUnreadable);
    const QString told = DictationFlow::unreadableRecordingMessage.section(u"%1"_qs, 0, 0);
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
                     return banner && std::all_of(aside.cbegin(), aside.cend(), [&](const QString &name) {
                         return text.contains(QDir::toNativeSeparators(folder + u'/' + name));
                     });
                 },
                 kSlowestMs),
        qPrintable(u"Looked %1 times, %2 s after the map (on the accessibility bus: %3). On the screen: "_qs.arg(looks)
                       .arg(FrontApplication::monotonicSeconds() - unmappedAt)
                       .arg(onTheBus)
            + text + u"\n"_qs + tavro.logText()));

    // It stays on the shown window for its whole time, however late the window came.
    while (stillShowing(banner.get(), told) && FrontApplication::monotonicSeconds() - unmappedAt < kSlowestMs / 1000)
        QTest::qWait(20);
    const double shownFor = FrontApplication::monotonicSeconds() - unmappedAt;
    std::printf("Window mapped %.1f s after launch; the losses' banner left it %.1f s after it mapped\n", mappedAfter,
        shownFor);
    std::fflush(stdout);
    QVERIFY2(shownFor >= kNoticeSeconds - kTimerGrainSeconds, qPrintable(QString::number(shownFor)));
    QVERIFY2(shownFor < kSlowestMs / 1000, "the losses' banner never went");
}

int main(int argc, char *argv[])
{
    TestLossBannerDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LossBanner_desktop.moc"
