/*
 * Drives TriggerStateMachine with presses, releases and outside events at chosen times, then
 * checks the answers and the state left behind. Most cases are table rows: scripts builds a
 * machine for the row, run feeds it the script and joins the answers, and describe turns the final
 * state into text to compare. The remaining tests read the machine's fields or call its methods
 * directly. Times are plain numbers passed in, so no test waits on a clock.
 */
#include "Core/Hotkeys/TriggerStateMachine.h"

#include <QTest>

using Machine = TriggerStateMachine;

namespace {

// The time differs in meaning by case: the press for holding, the release for tapped, the end of
// the wait for cooldown. QString::number keeps six significant digits, so -1e9 reads -1e+09 and a
// tiny rounding error in 2 + 0.45 does not show.
QString describe(const Machine::State &state)
{
    switch (state.stateCase) {
    case Machine::State::holding:
        return u"holding@"_qs + QString::number(state.time);
    case Machine::State::tapped:
        return u"tapped@"_qs + QString::number(state.time);
    case Machine::State::locked:
        return state.keyDown ? u"locked(down)"_qs : u"locked(up)"_qs;
    case Machine::State::cooldown:
        return u"cooldown@"_qs + QString::number(state.time);
    case Machine::State::idle:
        return u"idle"_qs;
    }
    return {};
}

// Runs a script of steps separated by spaces: "d0.5" press at 0.5 s, "u1" release at 1 s,
// "chord", "standDown", "reset". Returns each step's answer ("-" for none).
QString run(Machine &machine, const QString &script)
{
    QStringList answers;
    for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
        std::optional<Machine::Action> action;
        if (step.startsWith(u'd'))
            action = machine.keyDown(step.mid(1).toDouble());
        else if (step.startsWith(u'u'))
            action = machine.keyUp(step.mid(1).toDouble());
        else if (step == u"chord"_qs)
            action = machine.cancelForChord();
        else if (step == u"standDown"_qs)
            machine.standDown();
        else if (step == u"reset"_qs)
            machine.reset();
        else
            qFatal("bad step %s", qPrintable(step));
        answers << (action ? Machine::label(*action) : u"-"_qs);
    }
    return answers.join(u", "_qs);
}

} // namespace

class TestTriggerStateMachine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scripts_data();
    void scripts();
    void repeatedPressAndStrayReleaseChangeNothing();
    void resetKeepsModeAndTiming();
    void tapWindowRemaining();
};

void TestTriggerStateMachine::scripts_data()
{
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("finalState");

    // Hold to talk and the 0.35 s tap limit.
    QTest::newRow("hold 1 s") << false << u"d0 u1"_qs << u"start (hold), stop"_qs << u"idle"_qs;
    // The limit is exclusive: 0.35 s already counts as a hold and stops, while 0.3499 s is a tap
    // and is discarded.
    QTest::newRow("release exactly at the tap limit")
        << false << u"d0 u0.35"_qs << u"start (hold), stop"_qs << u"idle"_qs;
    QTest::newRow("release just inside the tap limit")
        << false << u"d0 u0.3499"_qs << u"start (hold), discard (tap)"_qs << u"tapped@0.3499"_qs;
    QTest::newRow("tap 0.2 s") << false << u"d0 u0.2"_qs << u"start (hold), discard (tap)"_qs << u"tapped@0.2"_qs;
    QTest::newRow("first press at any time starts")
        << false << u"d-1e9"_qs << u"start (hold)"_qs << u"holding@-1e+09"_qs;

    // Double tap within 0.5 s of the tap's release locks; the next press stops.
    QTest::newRow("second press exactly at the double-tap limit")
        << false << u"d0 u0.25 d0.75 u0.8 d2 u2.1"_qs << u"start (hold), discard (tap), start (locked), -, stop, -"_qs
        << u"cooldown@2.45"_qs;
    // 0.7501 - 0.25 is 0.5001, past the limit, so this press opens a new hold; the row above, at
    // exactly 0.5, still locks.
    QTest::newRow("second press just after the double-tap limit")
        << false << u"d0 u0.25 d0.7501"_qs << u"start (hold), discard (tap), start (hold)"_qs << u"holding@0.7501"_qs;
    QTest::newRow("locked release keeps the lock")
        << false << u"d0 u0.25 d0.5 u5"_qs << u"start (hold), discard (tap), start (locked), -"_qs << u"locked(up)"_qs;

    // The 0.45 s cooldown after a stop, in both modes.
    QTest::newRow("press exactly at the end of the cooldown")
        << false << u"d-2 u-1.75 d-1.5 u-1.4 d0 u0.1 d0.45"_qs
        << u"start (hold), discard (tap), start (locked), -, stop, -, start (hold)"_qs << u"holding@0.45"_qs;
    // The stop at 0 puts the end of the cooldown at 0.45. The release at 0.46 comes after that
    // end, yet the state stays cooldown: a release does not clear it.
    QTest::newRow("press just inside the cooldown is ignored with its release")
        << false << u"d-2 u-1.75 d-1.5 u-1.4 d0 u0.1 d0.4499 u0.46"_qs
        << u"start (hold), discard (tap), start (locked), -, stop, -, -, -"_qs << u"cooldown@0.45"_qs;
    QTest::newRow("toggle: press exactly at the end of the cooldown")
        << true << u"d-1 u-0.9 d0 u0.1 d0.45"_qs << u"start (locked), -, stop, -, start (locked)"_qs
        << u"locked(down)"_qs;
    QTest::newRow("toggle: press inside the cooldown") << true << u"d-1 u-0.9 d0 u0.1 d0.4499 u0.5"_qs
                                                       << u"start (locked), -, stop, -, -, -"_qs << u"cooldown@0.45"_qs;

    // Bounce: a press less than 0.03 s after a release, with its own release.
    QTest::newRow("press exactly at the bounce guard")
        << false << u"d-1 u0 d0.03"_qs << u"start (hold), stop, start (hold)"_qs << u"holding@0.03"_qs;
    QTest::newRow("bounce is ignored with its release")
        << false << u"d-1 u0 d0.0299 u0.5"_qs << u"start (hold), stop, -, -"_qs << u"idle"_qs;
    // The tap released at 0 stays pending through the bounce, so the press at 0.2 still locks as
    // its second press.
    QTest::newRow("bounce after a tap does not lock")
        << false << u"d-0.2 u0 d0.0299 u0.1 d0.2"_qs << u"start (hold), discard (tap), -, -, start (locked)"_qs
        << u"locked(down)"_qs;
    QTest::newRow("toggle: bounce suppressed too")
        << true << u"d-1 u0 d0.0299 u0.1"_qs << u"start (locked), -, -, -"_qs << u"locked(down)"_qs;
    // In toggle mode a release leaves the state exactly as it was.
    QTest::newRow("toggle: releases never act") << true << u"d0 u5"_qs << u"start (locked), -"_qs << u"locked(down)"_qs;

    // Driven from outside the press stream.
    QTest::newRow("stand down while held consumes the release")
        << false << u"d0 standDown u1 d2"_qs << u"start (hold), -, -, start (hold)"_qs << u"holding@2"_qs;
    QTest::newRow("stand down in a lock with the key up")
        << false << u"d0 u0.1 d0.2 u0.3 standDown d1"_qs
        << u"start (hold), discard (tap), start (locked), -, -, start (hold)"_qs << u"holding@1"_qs;
    QTest::newRow("stand down after a tap changes nothing")
        << false << u"d0 u0.1 standDown d0.2"_qs << u"start (hold), discard (tap), -, start (locked)"_qs
        << u"locked(down)"_qs;
    QTest::newRow("stand down in cooldown changes nothing")
        << false << u"d0 u0.1 d0.2 u0.3 d1 standDown d1.2"_qs
        << u"start (hold), discard (tap), start (locked), -, stop, -, -"_qs << u"cooldown@1.45"_qs;
    // The first chord ends the hold with a discard; nothing is running after that, so the second
    // chord and the release answer nothing.
    QTest::newRow("chord during a hold discards once")
        << false << u"d0 chord chord u1"_qs << u"start (hold), discard (tap), -, -"_qs << u"idle"_qs;
    QTest::newRow("chord leaves a lock alone")
        << false << u"d0 u0.1 d0.2 chord u0.3"_qs << u"start (hold), discard (tap), start (locked), -, -"_qs
        << u"locked(up)"_qs;
    // A press 0.01 s after a release would fall under the 0.03 s bounce guard; it starts here
    // because reset clears the release time.
    QTest::newRow("reset forgets the last release")
        << false << u"d-1 u0 reset d0.01"_qs << u"start (hold), stop, -, start (hold)"_qs << u"holding@0.01"_qs;
}

void TestTriggerStateMachine::scripts()
{
    QFETCH(bool, toggle);
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QString, finalState);
    // Empty braces take the default timing, which the limits in the rows rely on. A new machine
    // per row keeps earlier key events from carrying over.
    Machine machine(toggle ? Machine::Mode::toggle : Machine::Mode::holdToTalk, {});
    QCOMPARE(run(machine, script), answers);
    QCOMPARE(describe(machine.state), finalState);
}

void TestTriggerStateMachine::repeatedPressAndStrayReleaseChangeNothing()
{
    Machine machine(Machine::Mode::holdToTalk, {});
    // A release with no press before it must not be recorded, so lastUpAt stays at minus infinity.
    QCOMPARE(run(machine, u"u5"_qs), u"-"_qs);
    QCOMPARE(machine.lastUpAt, -std::numeric_limits<double>::infinity());

    QCOMPARE(run(machine, u"d0"_qs), u"start (hold)"_qs);
    const Machine before = machine;
    QCOMPARE(run(machine, u"d0.1 d0.2"_qs), u"-, -"_qs);
    QCOMPARE(machine.state, before.state);
    QCOMPARE(machine.isKeyDown, before.isKeyDown);
    QCOMPARE(machine.ignoreNextUp, before.ignoreNextUp);
    QCOMPARE(machine.lastUpAt, before.lastUpAt);
    // The hold is still measured from the first press.
    QCOMPARE(run(machine, u"u0.36"_qs), u"stop"_qs);
}

void TestTriggerStateMachine::resetKeepsModeAndTiming()
{
    // None of these values equals a default, so a reset that restored the default timing would be
    // caught.
    const Machine::Timing timing { 0.1, 0.2, 0.01, 0.3 };
    Machine machine(Machine::Mode::toggle, timing);
    // Leaves the machine far from idle: the press at 1 stops the lock from 0, and its key is never
    // released.
    run(machine, u"d0 u0.1 d1"_qs);
    machine.reset();
    QCOMPARE(machine.mode, Machine::Mode::toggle);
    QCOMPARE(machine.timing, timing);
    QCOMPARE(machine.state, Machine::State::makeIdle());
    QVERIFY(!machine.isKeyDown);
    QVERIFY(!machine.ignoreNextUp);
    QCOMPARE(machine.lastUpAt, -std::numeric_limits<double>::infinity());
}

void TestTriggerStateMachine::tapWindowRemaining()
{
    Machine machine(Machine::Mode::holdToTalk, {});
    QCOMPARE(machine.tapWindowRemaining(0), 0.0);
    machine.keyDown(0);
    QCOMPARE(machine.tapWindowRemaining(0), 0.35);
    // The window counts down from the press and is clamped at zero: at 10 s a plain subtraction
    // would give -9.65.
    QCOMPARE(machine.tapWindowRemaining(0.25), 0.35 - 0.25);
    QCOMPARE(machine.tapWindowRemaining(0.35), 0.0);
    QCOMPARE(machine.tapWindowRemaining(10), 0.0);
    machine.keyUp(0.1);
    QCOMPARE(machine.tapWindowRemaining(0.1), 0.0); // tapped

    Machine toggle(Machine::Mode::toggle, {});
    toggle.keyDown(0);
    // A toggle press locks at once, so there is no tap to wait for.
    QCOMPARE(toggle.tapWindowRemaining(0), 0.0);
}

// Builds a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTriggerStateMachine)
#include "tst_TriggerStateMachine.moc"
