/*
 * Drives a ShortcutCapture with scripted key, modifier and mouse events and compares what it
 * answers with a table of expected outcomes. A row holds a script, the outcomes it must give, and
 * the preview and message left at its end. play() turns the script into calls, and sequences()
 * runs it on a fresh capture after start(). The rows pin down that a shortcut is saved at a
 * release, not at the press. A separate test checks that events before start() count for nothing
 * and that start() drops an unfinished gesture.
 */
#include "Features/Settings/ShortcutCapture.h"
#include "Foundation/PlatformTexts.h"

#include <QTest>

namespace {

namespace Texts = PlatformTexts::Shortcuts;

// Combines the words after a step's number into KeyCombo flags: "ctrl shift" gives 0x40000 |
// 0x20000 = 0x60000. An unknown word adds no flag and raises no error, unlike an unknown step in
// play().
quint32 flagsFrom(const QStringList &words)
{
    quint32 flags = 0;
    for (const QString &word : words) {
        if (word == u"ctrl")
            flags |= KeyCombo::controlFlag;
        else if (word == u"alt")
            flags |= KeyCombo::optionFlag;
        else if (word == u"shift")
            flags |= KeyCombo::shiftFlag;
        else if (word == u"super")
            flags |= KeyCombo::commandFlag;
    }
    return flags;
}

// Plays a script of events separated by ";": "kd <code> [flags]", "ku <code>", "m <held bits>",
// "bd <button> [flags]", "bu <button>", "esc". Answers every outcome other than none, as
// "save <code> <modifiers in hex>" or "stop".
QStringList play(ShortcutCapture &capture, const QString &script)
{
    QStringList outcomes;
    // The empty part after a closing ";" is skipped, but a part made of blanks is kept and ends in
    // the qFatal below.
    for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = step.simplified().split(u' ');
        // value() gives an empty string where a word is missing, so "esc" needs no number.
        const QString what = words.value(0);
        // Base 0 lets the prefix decide: "0x21" is read as hexadecimal 33 and "40" as decimal.
        const qint64 number = words.value(1).toLongLong(nullptr, 0);
        const quint32 flags = flagsFrom(words.mid(2));
        ShortcutCapture::Outcome outcome;
        if (what == u"kd")
            outcome = capture.keyDown(quint16(number), flags);
        else if (what == u"ku")
            outcome = capture.keyUp(quint16(number));
        else if (what == u"m")
            outcome = capture.modifiersChanged(quint64(number));
        else if (what == u"bd")
            outcome = capture.mouseDown(int(number), flags);
        else if (what == u"bu")
            outcome = capture.mouseUp(int(number));
        else if (what == u"esc")
            outcome = capture.escape();
        else
            qFatal("unknown step %s", qPrintable(step));
        // An outcome of none adds nothing, so the list keeps the order of saves and stops but not
        // the steps that caused them.
        if (outcome.kind == ShortcutCapture::Outcome::save)
            outcomes << u"save %1 0x%2"_qs.arg(outcome.combo.keyCode).arg(outcome.combo.modifiers, 0, 16);
        else if (outcome.kind == ShortcutCapture::Outcome::stop)
            outcomes << u"stop"_qs;
    }
    return outcomes;
}

} // namespace

class TestShortcutCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequences_data();
    void sequences();
    void startClearsWhatCameBefore();
};

void TestShortcutCapture::sequences_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("pending"); // display string, while still capturing
    QTest::addColumn<QString>("problem");

    const QString needsModifier = Texts::recorderNeedsModifier.toString();
    const QString leftSide = Texts::recorderLeftSideAlone.toString();
    const QString rightClick = u"Right click can't be used. Try the middle or a side button."_qs;
    // Ctrl+K as play() prints it, with controlFlag as 0x40000. The numbers after "m" are different
    // bits, one per physical key: left Ctrl is 0x1 there, left Alt 0x20 and Right Alt 0x40.
    const QStringList ctrlK { u"save 40 0x40000"_qs };
    const QStringList none;

    // Ctrl+K saves when K goes up, whichever key is let go first, and the later release of Ctrl
    // saves nothing more.
    QTest::newRow("Ctrl+K, K released first") << u"m 0x1; kd 40 ctrl; ku 40; m 0"_qs << ctrlK << QString() << QString();
    // The flags come from the press of K: the held bits are 0 by the time of "ku 40", yet the save
    // still carries 0x40000.
    QTest::newRow("Ctrl+K, Ctrl released first")
        << u"m 0x1; kd 40 ctrl; m 0; ku 40"_qs << ctrlK << QString() << QString();
    QTest::newRow("Ctrl+K while held") << u"m 0x1; kd 40 ctrl"_qs << none << u"Ctrl+K"_qs << QString();
    QTest::newRow("A alone") << u"kd 0; ku 0"_qs << none << QString() << needsModifier;
    // F5 needs no modifier, and its press also clears the message that the refused A left.
    QTest::newRow("A, then F5 pressed") << u"kd 0; ku 0; kd 96"_qs << none << u"F5"_qs << QString();
    QTest::newRow("A, then F5") << u"kd 0; ku 0; kd 96; ku 96"_qs << QStringList { u"save 96 0x0"_qs } << QString()
                                << QString();
    QTest::newRow("a wrong key keeps a pending key shortcut")
        << u"m 0x1; kd 40 ctrl; kd 0"_qs << none << u"Ctrl+K"_qs << QString();
    QTest::newRow("Shift+A") << u"m 0x2; kd 0 shift; ku 0"_qs << QStringList { u"save 0 0x20000"_qs } << QString()
                             << QString();
    QTest::newRow("Right Alt held") << u"m 0x40"_qs << none << u"Right Alt"_qs << QString();
    QTest::newRow("Right Alt alone") << u"m 0x40; m 0"_qs << QStringList { u"save 61 0x0"_qs } << QString()
                                     << QString();
    // The same gesture as Right Alt alone with the opposite result: a lone left modifier is
    // refused and the capture goes on.
    QTest::newRow("Left Super alone") << u"m 0x8; m 0"_qs << none << QString() << leftSide;
    // Two modifiers save as key code 2000 with the held bits instead of flags: 0x1 | 0x20 = 0x21.
    // Both orders of release give the full set, so the key that goes up first is not lost from it.
    QTest::newRow("Left Ctrl + Left Alt, Ctrl let go first")
        << u"m 0x1; m 0x21; m 0x20; m 0"_qs << QStringList { u"save 2000 0x21"_qs } << QString() << QString();
    QTest::newRow("Left Ctrl + Left Alt, Alt let go first")
        << u"m 0x1; m 0x21; m 0x1; m 0"_qs << QStringList { u"save 2000 0x21"_qs } << QString() << QString();
    QTest::newRow("Left Ctrl + Left Alt held")
        << u"m 0x1; m 0x21"_qs << none << u"Left Ctrl + Left Alt"_qs << QString();
    QTest::newRow("a middle click pressed") << u"bd 2"_qs << none << u"Middle Click"_qs << QString();
    QTest::newRow("a middle click") << u"bd 2; bu 2"_qs << QStringList { u"save 1002 0x0"_qs } << QString()
                                    << QString();
    // A mouse button saves as 1000 plus its number, here 1000 + 3 = 1003, with flags as for a key.
    QTest::newRow("Alt+back button") << u"m 0x20; bd 3 alt; bu 3"_qs << QStringList { u"save 1003 0x80000"_qs }
                                     << QString() << QString();
    // A click is no key: letting go of Right Alt first saves Right Alt alone.
    QTest::newRow("Right Alt, then middle")
        << u"m 0x40; bd 2 alt; m 0; bu 2"_qs << QStringList { u"save 61 0x0"_qs } << QString() << QString();
    QTest::newRow("a right click keeps the preview")
        << u"m 0x40; bd 1; bu 1"_qs << none << u"Right Alt"_qs << rightClick;
    QTest::newRow("a right click after a middle press") << u"bd 2; bd 1"_qs << none << u"Middle Click"_qs << rightClick;
    QTest::newRow("the next capture clears the message")
        << u"bd 1; bu 1; m 0x40"_qs << none << u"Right Alt"_qs << QString();
    // Unlike the right click, a left click is ignored without a message.
    QTest::newRow("left button") << u"bd 0; bu 0"_qs << none << QString() << QString();
    QTest::newRow("Escape") << u"kd 53"_qs << QStringList { u"stop"_qs } << QString() << QString();
    // "ku 40" comes after the stop and must not save the Ctrl+K that was pending.
    QTest::newRow("Escape with modifiers") << u"m 0x1; kd 40 ctrl; m 0x3; kd 53 ctrl shift; ku 40"_qs
                                           << QStringList { u"stop"_qs } << QString() << QString();
    QTest::newRow("Escape event") << u"bd 2; esc; bu 2"_qs << QStringList { u"stop"_qs } << QString() << QString();
    // Button numbers from 1000 up would make key code 2000 (a modifier set) or overflow.
    QTest::newRow("button 1000") << u"bd 1000; bu 1000"_qs << none << QString() << QString();
    QTest::newRow("button 64535") << u"bd 64535; bu 64535"_qs << none << QString() << QString();
    // The highest button that is accepted: 1000 + 999 = 1999, one below 2000.
    QTest::newRow("button 999") << u"bd 999; bu 999"_qs << QStringList { u"save 1999 0x0"_qs } << QString()
                                << QString();
    // fn never reaches this desktop; should it come, it is refused with the reason.
    QTest::newRow("fn held") << u"m 0x800000"_qs << none << QString() << KeyCombo::fnUnavailableReason();
    QTest::newRow("fn released") << u"m 0x800000; m 0"_qs << none << QString() << KeyCombo::fnUnavailableReason();
    // 0x800040 is fn's 0x800000 with Right Alt's 0x40. Right Alt alone would save at "m 0"; once
    // fn has joined, nothing is saved.
    QTest::newRow("fn + Right Alt") << u"m 0x40; m 0x800040; m 0"_qs << none << QString()
                                    << KeyCombo::fnUnavailableReason();
    QTest::newRow("fn key code") << u"kd 63 alt"_qs << none << QString() << KeyCombo::fnUnavailableReason();
}

void TestShortcutCapture::sequences()
{
    QFETCH(QString, script);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, pending);
    QFETCH(QString, problem);
    ShortcutCapture capture;
    capture.start();
    QCOMPARE(play(capture, script), outcomes);
    // A save or stop ends the capture, while a refusal leaves it running for another try. A row
    // without outcomes must therefore still be capturing.
    QCOMPARE(capture.isCapturing(), outcomes.isEmpty());
    QCOMPARE(capture.pendingCombo() ? capture.pendingCombo()->displayString() : QString(), pending);
    QCOMPARE(capture.problem().value_or(QString()), problem);
}

void TestShortcutCapture::startClearsWhatCameBefore()
{
    ShortcutCapture capture;
    // After start() these steps would give a save of Right Alt or a stop; before it they must give
    // neither.
    QCOMPARE(play(capture, u"m 0x40; m 0; kd 53"_qs), QStringList());
    capture.start();
    // A gesture half done when the capture began again counts from nothing.
    play(capture, u"m 0x1; kd 40 ctrl; bd 1"_qs);
    capture.start();
    QVERIFY(!capture.pendingCombo());
    QVERIFY(!capture.problem());
    // Exactly key 61 without modifiers: neither the held Ctrl bit 0x1 nor the pending K outlived
    // start().
    QCOMPARE(play(capture, u"m 0x40; m 0"_qs), QStringList { u"save 61 0x0"_qs });
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestShortcutCapture)
#include "tst_ShortcutCapture.moc"
