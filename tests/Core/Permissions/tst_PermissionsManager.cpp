#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakePermissionProbes.h"
#include "support/TaskResult.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Pane = SystemSettingsLinks::Pane;

namespace {

// Fake probes and a settings file that outlive the managers made over them, so a test can
// start the manager again as a new launch would.
struct Machine : FakePermissionServices
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    int grants = 0;

    QString settingsPath() const { return dir.filePath(u"settings.json"_qs); }

    std::unique_ptr<PermissionsManager> launch()
    {
        defaults = std::make_unique<UserDefaults>(settingsPath());
        auto manager = std::make_unique<PermissionsManager>(environment(*defaults));
        manager->setOnAccessibilityGranted([this] { ++grants; });
        return manager;
    }
    // What is on disk, as the next launch reads it.
    std::optional<bool> persisted() const
    {
        return UserDefaults(settingsPath()).boolValue(u"kAccessibilityGrantedConfirmed"_qs);
    }
};

} // namespace

class TestPermissionsManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flagsFollowProbes_data();
    void flagsFollowProbes();
    void microphoneFollowsTheSoundServer();
    void whatKeepsTheMicrophoneAwayIsSaid();
    void grantCallbackRunsOnce();
    void confirmationPersistsAcrossRestart();
    void pollUntilTrusted();
    void pollEndsWithTheManager();
    void repairStartsOver();
    void settingsLinks();
    void relaunch();
};

void TestPermissionsManager::flagsFollowProbes_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("speech");
    QTest::addColumn<bool>("accessibility");
    QTest::newRow("nothing") << false << false << false;
    QTest::newRow("no microphone") << false << true << true;
    QTest::newRow("no model") << true << false << true;
    QTest::newRow("no X input") << true << true << false;
    QTest::newRow("everything") << true << true << true;
}

void TestPermissionsManager::flagsFollowProbes()
{
    QFETCH(bool, microphone);
    QFETCH(bool, speech);
    QFETCH(bool, accessibility);
    Machine machine;
    auto manager = machine.launch();
    QSignalSpy allChanged(manager.get(), &PermissionsManager::allPermissionsGrantedChanged);
    QSignalSpy microphoneChanged(manager.get(), &PermissionsManager::microphoneGrantedChanged);

    machine.microphone.opens = microphone;
    machine.speechModel.installed = speech;
    machine.accessibility.trusted = accessibility;
    manager->checkMicrophonePermission();
    manager->checkSpeechRecognitionPermission();
    manager->checkAccessibilityPermission();
    QCOMPARE(manager->microphoneGranted(), microphone);
    QCOMPARE(manager->speechRecognitionGranted(), speech);
    QCOMPARE(manager->accessibilityGranted(), accessibility);
    const bool all = microphone && speech && accessibility;
    QCOMPARE(manager->allPermissionsGranted(), all);
    QCOMPARE(allChanged.size(), all ? 1 : 0);
    QCOMPARE(machine.grants, accessibility ? 1 : 0);

    // A second check with nothing changed notifies nothing.
    manager->checkMicrophonePermission();
    QCOMPARE(microphoneChanged.size(), microphone ? 1 : 0);

    // The requests answer from the same probes, and set the flags before they return.
    machine.microphone.opens = !microphone;
    machine.speechModel.installed = !speech;
    std::optional<bool> micAnswer, speechAnswer;
    captureResult(manager->requestMicrophonePermission(), &micAnswer);
    captureResult(manager->requestSpeechRecognitionPermission(), &speechAnswer);
    QCOMPARE(micAnswer, std::optional<bool>(!microphone));
    QCOMPARE(speechAnswer, std::optional<bool>(!speech));
    QCOMPARE(manager->microphoneGranted(), !microphone);
    QCOMPARE(manager->speechRecognitionGranted(), !speech);
}

// The sound server may answer only after the first look gave up on it (a busy computer at
// launch), and a microphone may be plugged in or out: the manager asks again whenever the server
// tells of a change, and says so only when the answer changed.
void TestPermissionsManager::microphoneFollowsTheSoundServer()
{
    Machine machine;
    auto manager = machine.launch();
    QSignalSpy microphoneChanged(manager.get(), &PermissionsManager::microphoneGrantedChanged);
    manager->checkMicrophonePermission();
    QVERIFY(!manager->microphoneGranted());

    machine.microphone.opens = true;
    machine.microphone.tell();
    QTRY_VERIFY(manager->microphoneGranted());
    QCOMPARE(microphoneChanged.size(), 1);
    machine.microphone.tell();
    QTest::qWait(10);
    QCOMPARE(microphoneChanged.size(), 1);

    machine.microphone.opens = false;
    machine.microphone.tell();
    QTRY_VERIFY(!manager->microphoneGranted());
    QCOMPARE(microphoneChanged.size(), 2);

    // A change told as the manager goes reaches nothing.
    machine.microphone.opens = true;
    machine.microphone.tell();
    manager.reset();
    QVERIFY(machine.microphone.watchers.isEmpty());
    QTest::qWait(10);
}

// No microphone, no sound server and a server that does not answer each keep the microphone
// away, and each is said in its own words; a change from one to another, the grant staying false,
// is told to the screens all the same, and the look at the server's presence is a fresh one.
void TestPermissionsManager::whatKeepsTheMicrophoneAwayIsSaid()
{
    using Availability = MicrophoneProbe::Availability;
    Machine machine;
    auto manager = machine.launch();
    QSignalSpy availabilityChanged(manager.get(), &PermissionsManager::microphoneAvailabilityChanged);
    QSignalSpy grantChanged(manager.get(), &PermissionsManager::microphoneGrantedChanged);
    manager->checkMicrophonePermission();
    QCOMPARE(manager->microphoneAvailability(), Availability::noMicrophone);
    QCOMPARE(manager->microphoneMissingMessage(), u"No microphone found — plug one in."_qs);
    QVERIFY(manager->soundServerAnswers());

    const QList<std::pair<Availability, QString>> causes {
        { Availability::noSoundServer, u"No sound server found — start PipeWire or PulseAudio."_qs },
        { Availability::soundServerNotAnswering, u"The sound server isn't responding — restart it."_qs },
        { Availability::noMicrophone, u"No microphone found — plug one in."_qs },
    };
    for (const auto &[cause, sentence] : causes) {
        const qsizetype told = availabilityChanged.size();
        machine.microphone.missing = cause;
        machine.microphone.tell();
        QTRY_COMPARE(manager->microphoneAvailability(), cause);
        QCOMPARE(availabilityChanged.size(), told + 1);
        QCOMPARE(manager->microphoneMissingMessage(), sentence);
        QVERIFY(!manager->microphoneGranted());
        QCOMPARE(manager->soundServerAnswers(), cause == Availability::noMicrophone);
    }
    QCOMPARE(grantChanged.size(), 0);

    // The server's presence is looked at afresh, before any check has seen it go.
    machine.microphone.missing = Availability::noSoundServer;
    QVERIFY(!manager->soundServerAnswers());
    QCOMPARE(manager->microphoneAvailability(), Availability::noMicrophone);

    // Found: granted, and nothing is missing.
    machine.microphone.opens = true;
    std::optional<bool> answer;
    captureResult(manager->requestMicrophonePermission(), &answer);
    QCOMPARE(answer, std::optional<bool>(true));
    QCOMPARE(manager->microphoneAvailability(), Availability::microphone);
    QVERIFY(manager->microphoneGranted());
    QCOMPARE(manager->microphoneMissingMessage(), QString());
    QCOMPARE(grantChanged.size(), 1);
}

void TestPermissionsManager::grantCallbackRunsOnce()
{
    Machine machine;
    auto manager = machine.launch();
    QSignalSpy granted(manager.get(), &PermissionsManager::accessibilityGrantedChanged);
    manager->markAccessibilityGranted();
    manager->markAccessibilityGranted();
    machine.accessibility.trusted = true;
    manager->checkAccessibilityPermission();
    QCOMPARE(machine.grants, 1);
    QCOMPARE(granted.size(), 1);
    QVERIFY(manager->accessibilityGranted());

    // Asking again while granted reports the grant again and shows no prompt.
    manager->requestAndPollAccessibility();
    QCOMPARE(machine.grants, 2);
    QCOMPARE(machine.accessibility.requests, 0);

    // The owner's failed registration clears it.
    manager->revokeAccessibilityIfMonitorsFailed();
    QVERIFY(!manager->accessibilityGranted());
    QCOMPARE(machine.persisted(), std::nullopt);
}

void TestPermissionsManager::confirmationPersistsAcrossRestart()
{
    Machine machine;
    {
        auto manager = machine.launch();
        QVERIFY(!manager->accessibilityGranted());
        manager->markAccessibilityGranted();
        QCOMPARE(machine.persisted(), std::optional<bool>(true));
    }
    {
        // The next launch starts granted, and a check that finds X input confirms quietly.
        auto manager = machine.launch();
        QVERIFY(manager->accessibilityGranted());
        machine.accessibility.trusted = true;
        manager->checkAccessibilityPermission();
        QCOMPARE(machine.grants, 1);
        QCOMPARE(machine.persisted(), std::optional<bool>(true));
    }
    {
        // A launch where X input is gone clears the confirmation on its first check.
        machine.accessibility.trusted = false;
        auto manager = machine.launch();
        QVERIFY(manager->accessibilityGranted());
        manager->checkAccessibilityPermission();
        QVERIFY(!manager->accessibilityGranted());
        QCOMPARE(machine.persisted(), std::nullopt);
    }
    auto manager = machine.launch();
    QVERIFY(!manager->accessibilityGranted());
}

void TestPermissionsManager::pollUntilTrusted()
{
    Machine machine;
    auto manager = machine.launch();
    manager->requestAndPollAccessibility();
    manager->requestAndPollAccessibility();
    QCOMPARE(machine.accessibility.requests, 1);
    QVERIFY(manager->isPolling());
    QCOMPARE(machine.clock.sleeperCount(), 1);

    machine.clock.advance(6s);
    QVERIFY(!manager->accessibilityGranted());
    machine.accessibility.trusted = true;
    machine.clock.advance(1499ms);
    QCOMPARE(machine.grants, 0);
    machine.clock.advance(1ms);
    QVERIFY(manager->accessibilityGranted());
    QCOMPARE(machine.grants, 1);
    QVERIFY(!manager->isPolling());
    machine.clock.advance(10s);
    QCOMPARE(machine.clock.sleeperCount(), 0);
    QCOMPARE(machine.grants, 1);
}

void TestPermissionsManager::pollEndsWithTheManager()
{
    Machine machine;
    auto manager = machine.launch();
    manager->requestAndPollAccessibility();
    QVERIFY(manager->isPolling());
    manager.reset();
    machine.accessibility.trusted = true;
    machine.clock.advance(10s);
    QCOMPARE(machine.clock.sleeperCount(), 0);
    QCOMPARE(machine.grants, 0);
}

void TestPermissionsManager::repairStartsOver()
{
    Machine machine;
    machine.accessibility.trusted = false;
    auto manager = machine.launch();
    manager->requestAndPollAccessibility();
    QVERIFY(manager->isPolling());

    // The key is removed even though the flag was already false, the prompt comes again, a new
    // poll runs and the accessibility settings are open.
    machine.defaults->setValue(u"kAccessibilityGrantedConfirmed"_qs, true);
    manager->repairAccessibilityPermission();
    QCOMPARE(machine.persisted(), std::nullopt);
    QCOMPARE(machine.accessibility.requests, 2);
    QVERIFY(manager->isPolling());
    QCOMPARE(machine.clock.sleeperCount(), 1);
    QVERIFY(manager->awaitingAccessibilityRestart());
    QCOMPARE(machine.links.opened, QList<Pane> { Pane::accessibility });

    // The grant ends the wait for a restart.
    machine.accessibility.trusted = true;
    machine.clock.advance(1500ms);
    QVERIFY(manager->accessibilityGranted());
    QVERIFY(!manager->awaitingAccessibilityRestart());

    // From granted, the repair clears the grant and, trusted at once, confirms it again.
    manager->repairAccessibilityPermission();
    QCOMPARE(machine.grants, 2);
    QVERIFY(manager->accessibilityGranted());
    QVERIFY(!manager->isPolling());
    QVERIFY(manager->awaitingAccessibilityRestart());
}

void TestPermissionsManager::settingsLinks()
{
    Machine machine;
    auto manager = machine.launch();
    manager->openMicrophoneSettings();
    manager->openSpeechRecognitionSettings();
    QVERIFY(!manager->awaitingAccessibilityRestart());
    manager->openAccessibilitySettings();
    QVERIFY(manager->awaitingAccessibilityRestart());
    QCOMPARE(machine.links.opened, (QList<Pane> { Pane::microphone, Pane::speechRecognition, Pane::accessibility }));
}

void TestPermissionsManager::relaunch()
{
    Machine machine;
    auto manager = machine.launch();
    machine.relauncher.launchError = u"No such file"_qs;
    manager->relaunchApp();
    QCOMPARE(machine.relauncher.launches, 1);
    QCOMPARE(machine.relauncher.terminations, 0);
    machine.relauncher.launchError.reset();
    manager->relaunchApp();
    QCOMPARE(machine.relauncher.terminations, 1);
}

QTEST_GUILESS_MAIN(TestPermissionsManager)
#include "tst_PermissionsManager.moc"
