#include "Core/TextInsertion/TextInsertionManager.h"
#include "support/FakeClock.h"
#include "support/FakeInsertionPlatform.h"
#include "support/LogCapture.h"
#include "support/TaskResult.h"

#include <QCoreApplication>
#include <QTest>

using namespace std::chrono_literals;
using Result = TextInsertionManager::InsertionResult;
using Method = TextInsertionManager::InsertionMethod;
using Key = KeySynthesizer::Key;

Q_DECLARE_METATYPE(std::optional<TextRange>)

namespace {

const QString kText = u"text/plain"_qs;

// A manager over in-memory doubles, with an editor in front and the user's own clipboard
// contents in place.
struct Desk
{
    FakeClock clock;
    FakeFrontWindows windows;
    FakeKeySynthesizer keys;
    FakeClipboard clipboard;
    FakeClipboard primary;
    FakeAccessibleText accessible;
    TextInsertionManager manager { TextInsertionManager::Environment {
        &windows, &keys, &clipboard, &accessible, &clock, &primary } };
    RunningApplication editor = FakeFrontWindows::application(0x400001, 4242, u"org.kde.kate"_qs, u"kate"_qs);
    RunningApplication terminal = FakeFrontWindows::application(0x500001, 5151, QString(), u"kitty"_qs);
    RunningApplication xterm = FakeFrontWindows::application(0x500002, 5252, QString(), u"XTerm"_qs);
    // What the target read from the clipboard at each paste key.
    QStringList pasted;

    Desk()
    {
        windows.front = editor;
        clipboard.copyElsewhere({ { kText, "earlier" }, { u"text/html"_qs, "<b>earlier</b>" } });
        primary.copyElsewhere({ { kText, "selected earlier" } });
        keys.onSend = [this](Key key) {
            if (key == Key::primaryPaste)
                pasted.append(primary.text());
            else if (key != Key::returnKey)
                pasted.append(clipboard.text());
        };
    }

    // Starts an insertion and lets the fake clock run `run` long.
    std::optional<Result> insert(const QString &text, std::chrono::milliseconds run = 1s)
    {
        std::optional<Result> result;
        captureResult(manager.insertText(text), &result);
        clock.advance(run);
        return result;
    }
    // Another window is in front; a target asked to come back to the front takes `delay` to do so.
    void anotherWindowInFront(std::chrono::milliseconds delay)
    {
        windows.front = FakeFrontWindows::application(0x600001, 6000, u"firefox"_qs);
        windows.onActivate = [this, delay](const RunningApplication &app) {
            [](Desk *d, RunningApplication target, std::chrono::milliseconds after) -> QCoro::Task<> {
                co_await d->clock.sleep(after);
                d->windows.front = target;
            }(this, app, delay);
        };
    }
    std::optional<bool> pressReturn(std::chrono::milliseconds run = 1s)
    {
        std::optional<bool> result;
        captureResult(manager.pressReturnIfSafe(), &result);
        clock.advance(run);
        return result;
    }
};

} // namespace

class TestTextInsertionManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pastesAndRestoresTheUsersClipboard();
    void pasteCountsOnceTheTargetFetchesIt_data();
    void pasteCountsOnceTheTargetFetchesIt();
    void pasteKeysWaitWhileHeldBack_data();
    void pasteKeysWaitWhileHeldBack();
    void pasteSentAsTheShortcutWentDownIsSentAgainOnceLetGo_data();
    void pasteSentAsTheShortcutWentDownIsSentAgainOnceLetGo();
    void fetchLimitCountsOnlyTimeThisProgramCouldAnswer_data();
    void fetchLimitCountsOnlyTimeThisProgramCouldAnswer();
    void waitsOnlyForTheTargetToComeToTheFront_data();
    void waitsOnlyForTheTargetToComeToTheFront();
    void terminalPaste_data();
    void terminalPaste();
    void xtermSelectionComesBack_data();
    void xtermSelectionComesBack();
    void unreadableContentsAreNotRestored_data();
    void unreadableContentsAreNotRestored();
    void emptyTextTouchesNothing();
    void returnKey_data();
    void returnKey();
    void earlierRestoreNeverLandsInALaterPaste_data();
    void earlierRestoreNeverLandsInALaterPaste();
    void pasteStillWaitingLeavesTheRestoreToTheLaterOne();
    void copyMadeMeanwhileIsKept_data();
    void copyMadeMeanwhileIsKept();
    void refusedPaste_data();
    void refusedPaste();
    void ownPopupGivesTheKeyboardBackFirst_data();
    void ownPopupGivesTheKeyboardBackFirst();
    void accessibilityFallback_data();
    void accessibilityFallback();
    void copyOnlyCancelsTheRestore();
    void selfTarget_data();
    void selfTarget();
};

void TestTextInsertionManager::pasteKeysWaitWhileHeldBack_data()
{
    QTest::addColumn<QString>("field"); // the target's focused element: "none", "settable", "password"
    QTest::newRow("no field to write into: the keys wait") << u"none"_qs;
    QTest::newRow("a field that takes text: written at once") << u"settable"_qs;
    QTest::newRow("a password field: refused at once") << u"password"_qs;
}

void TestTextInsertionManager::pasteKeysWaitWhileHeldBack()
{
    // A shortcut is held whose key takes every key press: paste keys sent now would not reach
    // the target.
    QFETCH(QString, field);
    Desk desk;
    if (field != u"none") {
        desk.accessible.focused = std::make_shared<FakeAccessibleElement>();
        desk.accessible.focused->value = u"Dear Sam, "_qs;
        desk.accessible.focused->password = field == u"password";
    }
    bool held = true;
    desk.manager.setKeysHeldBack([&] { return held; });
    desk.manager.captureTarget();
    std::optional<Result> result;
    captureResult(desk.manager.insertText(u"Hello there"_qs), &result);
    if (field == u"settable") {
        QVERIFY(result && result->success);
        QCOMPARE(result->method, Method::accessibility);
        QCOMPARE(desk.accessible.focused->value, u"Dear Sam, Hello there"_qs);
        QVERIFY(desk.keys.sent.isEmpty());
        // The user's clipboard was never touched.
        QCOMPARE(desk.clipboard.text(), u"earlier"_qs);
        // Return, pressed after the text, waits for the key to be let go.
        std::optional<bool> pressed;
        captureResult(desk.manager.pressReturnIfSafe(), &pressed);
        desk.clock.advance(2s);
        QVERIFY(!pressed);
        QVERIFY(desk.keys.sent.isEmpty());
        held = false;
        desk.clock.advance(100ms);
        QCOMPARE(pressed, std::optional<bool>(true));
        QCOMPARE(desk.keys.sent, QList<Key> { Key::returnKey });
        return;
    }
    if (field == u"password") {
        // Nothing is typed into a password field, held shortcut or not.
        QVERIFY(result && !result->success && result->leftOnClipboard);
        QVERIFY(desk.keys.sent.isEmpty());
        QCOMPARE(desk.accessible.focused->value, u"Dear Sam, "_qs);
        return;
    }
    desk.clock.advance(5s);
    QVERIFY(!result);
    QVERIFY(desk.keys.sent.isEmpty());
    held = false;
    desk.clock.advance(100ms);
    QVERIFY(result && result->success);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    QCOMPARE(desk.pasted, QStringList { u"Hello there"_qs });
}

void TestTextInsertionManager::pastesAndRestoresTheUsersClipboard()
{
    Desk desk;
    desk.manager.captureTarget();
    ClipboardContents atPaste;
    desk.keys.onSend = [&](Key) { atPaste = desk.clipboard.current; };

    // The editor is still the active window: the paste goes at once, without asking for it.
    const auto result = desk.insert(u"Hello there"_qs, 0ms);
    QVERIFY(result);
    QVERIFY(result->success);
    QCOMPARE(result->method, Method::pasteboard);
    QCOMPARE(result->errorMessage, std::nullopt);
    QCOMPARE(desk.windows.activations.size(), 0);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    // The dictated text carries the markers that keep clipboard managers from keeping it.
    const ClipboardContents dictated {
        { kText, "Hello there" },
        { TextInsertionManager::transientType, QByteArray() },
        { TextInsertionManager::concealedType, QByteArray() },
        { u"x-kde-passwordManagerHint"_qs, "secret" },
    };
    QCOMPARE(atPaste, dictated);

    QCOMPARE(desk.primary.text(), u"selected earlier"_qs);
    desk.clock.advance(1999ms);
    QCOMPARE(desk.clipboard.text(), u"Hello there"_qs);
    desk.clock.advance(1ms);
    const ClipboardContents earlier { { kText, "earlier" }, { u"text/html"_qs, "<b>earlier</b>" } };
    QCOMPARE(desk.clipboard.current, earlier);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.writtenTexts, (QStringList { u"Hello there"_qs, u"earlier"_qs }));
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::pasteCountsOnceTheTargetFetchesIt_data()
{
    QTest::addColumn<QString>("after"); // what happens 30 ms after the keys
    QTest::addColumn<bool>("inserted");
    QTest::addColumn<QString>("clipboardAtTheEnd");
    QTest::newRow("the target fetches the text") << u"fetch"_qs << true << u"earlier"_qs;
    QTest::newRow("the target never fetches it") << QString() << false << u"Hello there"_qs;
    QTest::newRow("another program takes the clipboard first") << u"copy"_qs << true << u"copied"_qs;
}

void TestTextInsertionManager::pasteCountsOnceTheTargetFetchesIt()
{
    QFETCH(QString, after);
    QFETCH(bool, inserted);
    QFETCH(QString, clipboardAtTheEnd);
    Desk desk;
    desk.clipboard.deliveries = 0;
    auto field = std::make_shared<FakeAccessibleElement>();
    desk.accessible.focused = field;
    desk.manager.captureTarget();
    std::optional<Result> result;
    captureResult(desk.manager.insertText(u"Hello there"_qs), &result);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    desk.clock.advance(30ms);
    QVERIFY(!result);
    if (after == u"fetch")
        *desk.clipboard.deliveries += 1;
    else if (after == u"copy")
        desk.clipboard.copyElsewhere({ { kText, "copied" } });
    desk.clock.advance(1990ms);
    QVERIFY(result);
    QCOMPARE(result->success, inserted);
    if (!inserted) {
        QCOMPARE(result->errorMessage, std::optional(TextInsertionManager::notFetchedError));
        QVERIFY(!result->leftOnClipboard);
        // Written another way as well, the text would arrive twice if the target fetched it late.
        QCOMPARE(field->value, QString());
    }
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), clipboardAtTheEnd);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::pasteSentAsTheShortcutWentDownIsSentAgainOnceLetGo_data()
{
    QTest::addColumn<bool>("downAsSent"); // else pressed a moment after the keys went
    QTest::newRow("pressed between the look at the keys and the keys") << true;
    QTest::newRow("pressed once the keys had gone: a target that never fetches") << false;
}

// The next dictation's press lands between the look at the keys and the paste keys: the target
// takes Ctrl+V with the shortcut's key held, as another combination, and fetches nothing. The
// keys go again once the shortcut is let go, and the text arrives once.
void TestTextInsertionManager::pasteSentAsTheShortcutWentDownIsSentAgainOnceLetGo()
{
    QFETCH(bool, downAsSent);
    Desk desk;
    desk.clipboard.deliveries = 0;
    bool held = downAsSent;
    // Down from the moment the keys were sent: the look before them found it up.
    desk.manager.setKeysHeldBack([&] { return held && !desk.keys.sent.isEmpty(); });
    desk.manager.captureTarget();
    std::optional<Result> result;
    captureResult(desk.manager.insertText(u"Hello there"_qs), &result);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    desk.clock.advance(30ms);
    held = true;
    desk.clock.advance(5s);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    if (!downAsSent) {
        QVERIFY(result && !result->success);
        QCOMPARE(result->errorMessage, std::optional(TextInsertionManager::notFetchedError));
        return;
    }
    QVERIFY(!result);
    held = false;
    desk.clock.advance(100ms);
    QCOMPARE(desk.keys.sent, (QList<Key> { Key::paste, Key::paste }));
    *desk.clipboard.deliveries += 1;
    desk.clock.advance(100ms);
    QVERIFY(result && result->success);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), u"earlier"_qs);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::fetchLimitCountsOnlyTimeThisProgramCouldAnswer_data()
{
    QTest::addColumn<int>("waitedMs"); // the answering thread kept from the processor, in the first 2 s
    QTest::addColumn<int>("stoppedMs"); // the program stopped, 500 ms after the keys
    QTest::addColumn<int>("fetchedAtMs");
    QTest::addColumn<bool>("inserted");
    QTest::newRow("fetched at 3 s, nothing kept this program from answering") << 0 << 0 << 3000 << false;
    QTest::newRow("fetched at 3 s, the answering thread 1.5 s without a processor") << 1500 << 0 << 3000 << true;
    QTest::newRow("fetched at 4 s, the answering thread 1.5 s without a processor") << 1500 << 0 << 4000 << false;
    QTest::newRow("fetched 1 s after a stop of 3 s") << 0 << 3000 << 4500 << true;
}

// A machine busy with other work, or a program stopped, is no target that fails to fetch: the
// limit counts only time in which this program could have answered.
void TestTextInsertionManager::fetchLimitCountsOnlyTimeThisProgramCouldAnswer()
{
    QFETCH(int, waitedMs);
    QFETCH(int, stoppedMs);
    QFETCH(int, fetchedAtMs);
    QFETCH(bool, inserted);
    Desk desk;
    desk.clipboard.deliveries = 0;
    desk.clipboard.handOverWaited = 7.0;
    desk.manager.captureTarget();
    std::optional<Result> result;
    captureResult(desk.manager.insertText(u"Hello there"_qs), &result);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    int elapsed = 0;
    while (elapsed < fetchedAtMs && !result) {
        if (elapsed == 500 && stoppedMs > 0) {
            desk.clock.passWithoutRunning(std::chrono::milliseconds(stoppedMs));
            elapsed += stoppedMs;
        }
        desk.clock.advance(10ms);
        elapsed += 10;
        if (elapsed <= 2000 && waitedMs > 0)
            *desk.clipboard.handOverWaited += double(waitedMs) / 200 / 1000;
    }
    if (!result) {
        *desk.clipboard.deliveries += 1;
        desk.clock.advance(10ms);
    }
    QVERIFY(result);
    QCOMPARE(result->success, inserted);
    if (!inserted)
        QCOMPARE(result->errorMessage, std::optional(TextInsertionManager::notFetchedError));
    desk.clock.advance(10s);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::waitsOnlyForTheTargetToComeToTheFront_data()
{
    QTest::addColumn<int>("takesMs"); // -1: the target is still in front
    QTest::addColumn<int>("pastedWithinMs");
    QTest::newRow("still in front") << -1 << 0;
    QTest::newRow("back in 100 ms") << 100 << 115;
    QTest::newRow("back in 700 ms") << 700 << 715;
}

void TestTextInsertionManager::waitsOnlyForTheTargetToComeToTheFront()
{
    QFETCH(int, takesMs);
    QFETCH(int, pastedWithinMs);
    Desk desk;
    desk.manager.captureTarget();
    if (takesMs >= 0)
        desk.anotherWindowInFront(std::chrono::milliseconds(takesMs));
    const auto start = desk.clock.monotonic();
    std::optional<Result> result;
    captureResult(desk.manager.insertText(u"Hello"_qs), &result);
    while (!result && desk.clock.monotonic() - start < 2s)
        desk.clock.advance(1ms);
    QVERIFY(result && result->success);
    const auto waited = desk.clock.monotonic() - start;
    QVERIFY2(waited <= std::chrono::milliseconds(pastedWithinMs) && waited >= std::chrono::milliseconds(takesMs),
        qPrintable(QString::number(waited.count() / 1000000)));
    QCOMPARE(desk.windows.activations.size(), takesMs >= 0 ? 1 : 0);
    QCOMPARE(desk.pasted, QStringList { u"Hello"_qs });
}

void TestTextInsertionManager::terminalPaste_data()
{
    QTest::addColumn<bool>("xtermFamily");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("kitty") << false << u"kitty"_qs;
    QTest::newRow("GNOME Terminal") << false << u"Gnome-terminal"_qs;
    QTest::newRow("xterm") << true << u"XTerm"_qs;
    QTest::newRow("uxterm") << true << u"UXTerm"_qs;
    QTest::newRow("rxvt-unicode") << true << u"URxvt"_qs;
}

void TestTextInsertionManager::terminalPaste()
{
    QFETCH(bool, xtermFamily);
    QFETCH(QString, windowClass);
    Desk desk;
    desk.windows.front = FakeFrontWindows::application(0x500003, 5353, QString(), windowClass);
    desk.manager.captureTarget();
    const auto result = desk.insert(u"git status\n"_qs);
    QVERIFY(result && result->success);
    // The xterm family pastes PRIMARY with Shift+Insert; the others the clipboard with
    // Ctrl+Shift+V. Either way the text is one line and on the clipboard too.
    QCOMPARE(desk.keys.sent, QList<Key> { xtermFamily ? Key::primaryPaste : Key::terminalPaste });
    QCOMPARE(desk.pasted, QStringList { u"git status"_qs });
    QCOMPARE(desk.clipboard.text(), u"git status"_qs);
    QCOMPARE(desk.primary.text(), xtermFamily ? u"git status"_qs : u"selected earlier"_qs);
}

void TestTextInsertionManager::xtermSelectionComesBack_data()
{
    QTest::addColumn<bool>("selectedMeanwhile");
    QTest::addColumn<bool>("editorPasteFollows");
    QTest::newRow("nothing happens meanwhile") << false << false;
    QTest::newRow("the user selects text meanwhile") << true << false;
    QTest::newRow("a paste into an editor follows") << false << true;
}

void TestTextInsertionManager::xtermSelectionComesBack()
{
    QFETCH(bool, selectedMeanwhile);
    QFETCH(bool, editorPasteFollows);
    Desk desk;
    desk.windows.front = desk.xterm;
    desk.manager.captureTarget();
    QVERIFY(desk.insert(u"ls"_qs, 0ms)->success);
    QCOMPARE(desk.primary.text(), u"ls"_qs);
    desk.clock.advance(1s);
    if (selectedMeanwhile)
        desk.primary.copyElsewhere({ { kText, "selected meanwhile" } });
    if (editorPasteFollows) {
        desk.windows.front = desk.editor;
        desk.manager.captureTarget();
        QVERIFY(desk.insert(u"note"_qs, 0ms)->success);
        // The editor's paste does not touch PRIMARY; its restore brings both back.
        desk.clock.advance(1999ms);
        QCOMPARE(desk.primary.text(), u"ls"_qs);
    }
    desk.clock.advance(10s);
    QCOMPARE(desk.primary.text(), selectedMeanwhile ? u"selected meanwhile"_qs : u"selected earlier"_qs);
    QCOMPARE(desk.clipboard.text(), u"earlier"_qs);
    const QStringList pasted = editorPasteFollows ? QStringList { u"ls"_qs, u"note"_qs } : QStringList { u"ls"_qs };
    QCOMPARE(desk.pasted, pasted);
}

void TestTextInsertionManager::unreadableContentsAreNotRestored_data()
{
    QTest::addColumn<bool>("xterm");
    QTest::addColumn<bool>("clipboardUnreadable");
    QTest::addColumn<bool>("primaryUnreadable");
    QTest::addColumn<QStringList>("warnings");
    const QString unreadable = LogCapture::line(QtWarningMsg, TextInsertionManager::unreadableLog);
    const QString clipboardWarning = unreadable.arg(u"clipboard"_qs);
    const QString primaryWarning = unreadable.arg(u"primary selection"_qs);
    QTest::newRow("editor, clipboard") << false << true << false << QStringList { clipboardWarning };
    QTest::newRow("xterm, clipboard") << true << true << false << QStringList { clipboardWarning };
    QTest::newRow("xterm, primary") << true << false << true << QStringList { primaryWarning };
}

void TestTextInsertionManager::unreadableContentsAreNotRestored()
{
    QFETCH(bool, xterm);
    QFETCH(bool, clipboardUnreadable);
    QFETCH(bool, primaryUnreadable);
    QFETCH(QStringList, warnings);
    Desk desk;
    if (xterm)
        desk.windows.front = desk.xterm;
    desk.clipboard.unreadable = clipboardUnreadable;
    desk.primary.unreadable = primaryUnreadable;
    desk.manager.captureTarget();
    LogCapture log("com.tavro.app.TextInsertion");

    // The dictation goes on: the text is pasted.
    const auto result = desk.insert(u"Hello there"_qs, 0ms);
    QVERIFY(result && result->success);
    QCOMPARE(desk.pasted, QStringList { u"Hello there"_qs });
    desk.clock.advance(10s);

    // What could not be read is not put back (it would be empty or stale): the dictated text
    // stays. What could be read comes back.
    QCOMPARE(desk.clipboard.text(), clipboardUnreadable ? u"Hello there"_qs : u"earlier"_qs);
    QCOMPARE(desk.clipboard.writtenTexts.size(), clipboardUnreadable ? 1 : 2);
    QCOMPARE(desk.primary.text(), primaryUnreadable ? u"Hello there"_qs : u"selected earlier"_qs);
    QStringList logged = log.lines();
    logged.removeIf([](const QString &line) { return !line.startsWith(u"warning: "_qs); });
    QCOMPARE(logged, warnings);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::emptyTextTouchesNothing()
{
    Desk desk;
    desk.windows.front = desk.terminal;
    desk.manager.captureTarget();
    const auto result = desk.insert(u"\n\r\n\t"_qs, 0ms);
    QVERIFY(result);
    QVERIFY(result->success);
    QCOMPARE(result->method, Method::pasteboard);
    QVERIFY(desk.keys.sent.isEmpty());
    QVERIFY(desk.clipboard.writtenTexts.isEmpty());
}

void TestTextInsertionManager::returnKey_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("leavesFront");
    QTest::addColumn<bool>("passwordFocused");
    QTest::addColumn<bool>("keysFail");
    QTest::addColumn<bool>("expected");
    QTest::newRow("editor") << false << false << false << false << true;
    QTest::newRow("terminal") << true << false << false << false << false;
    QTest::newRow("target left the front") << false << true << false << false << false;
    QTest::newRow("password field focused") << false << false << true << false << false;
    QTest::newRow("keys cannot be sent") << false << false << false << true << false;
}

void TestTextInsertionManager::returnKey()
{
    QFETCH(bool, terminal);
    QFETCH(bool, leavesFront);
    QFETCH(bool, passwordFocused);
    QFETCH(bool, keysFail);
    QFETCH(bool, expected);
    Desk desk;
    desk.windows.front = terminal ? desk.terminal : desk.editor;
    desk.manager.captureTarget();
    if (leavesFront)
        desk.windows.front = FakeFrontWindows::application(0x600001, 6000, u"firefox"_qs);
    if (passwordFocused) {
        desk.accessible.focused = std::make_shared<FakeAccessibleElement>();
        desk.accessible.focused->password = true;
    }
    desk.keys.fails = keysFail;

    std::optional<bool> result;
    captureResult(desk.manager.pressReturnIfSafe(), &result);
    if (terminal) {
        // Refused at once, before any wait.
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(desk.clock.sleeperCount(), 0);
    } else {
        desk.clock.advance(149ms);
        QVERIFY(!result);
        desk.clock.advance(1ms);
    }
    QCOMPARE(result, std::optional<bool>(expected));
    QCOMPARE(desk.keys.sent, expected ? QList<Key> { Key::returnKey } : QList<Key>());
}

void TestTextInsertionManager::earlierRestoreNeverLandsInALaterPaste_data()
{
    // The later dictation's start already waits in the main thread's queue (a starved one) when the
    // first paste's restore falls due: the restore resumes only after that dictation has put its
    // text up and asked its target to come to the front.
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("toXterm"); // the later dictation's target pastes PRIMARY
    QTest::newRow("restore due while the later target comes to the front") << false << false;
    QTest::newRow("restore resumed after the later insertion began") << true << false;
    QTest::newRow("restore resumed after the later insertion began, for an xterm") << true << true;
}

void TestTextInsertionManager::earlierRestoreNeverLandsInALaterPaste()
{
    QFETCH(bool, queued);
    QFETCH(bool, toXterm);
    Desk desk;
    desk.manager.captureTarget();
    QVERIFY(desk.insert(u"One"_qs, 180ms)->success);

    // The second dictation begins about 1.9 s after the first paste and its target takes 300 ms
    // to come back to the front, so the first paste's restore falls due during that wait.
    desk.clock.advance(queued ? 1800ms : 1720ms);
    desk.anotherWindowInFront(300ms);
    const RunningApplication later = toXterm ? desk.xterm : desk.editor;
    std::optional<Result> second;
    const auto begin = [&] { captureResult(desk.manager.insertText(u"Two"_qs, { later, nullptr }), &second); };
    if (queued) {
        QMetaObject::invokeMethod(qApp, begin, Qt::QueuedConnection);
        desk.clock.advance(20ms);
        QCOMPARE(desk.windows.activations.size(), 1);
    } else {
        begin();
    }
    desk.clock.advance(400ms);
    QVERIFY(second && second->success);
    QCOMPARE(desk.pasted, (QStringList { u"One"_qs, u"Two"_qs }));

    // The user's own contents come back once, 2 s after the later paste, on both selections.
    desk.clock.advance(1500ms);
    QCOMPARE(desk.clipboard.text(), u"Two"_qs);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), u"earlier"_qs);
    QCOMPARE(desk.clipboard.writtenTexts, (QStringList { u"One"_qs, u"Two"_qs, u"earlier"_qs }));
    QCOMPARE(desk.primary.text(), u"selected earlier"_qs);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::pasteStillWaitingLeavesTheRestoreToTheLaterOne()
{
    Desk desk;
    desk.clipboard.deliveries = 0;
    // What the targets read from the clipboard, each time one of them fetches it.
    QStringList fetched;
    const auto fetch = [&] {
        fetched.append(desk.clipboard.text());
        *desk.clipboard.deliveries += 1;
    };
    desk.manager.captureTarget();
    std::optional<Result> first;
    captureResult(desk.manager.insertText(u"One"_qs), &first);
    desk.clock.advance(100ms);
    QVERIFY(!first);

    // The first paste's target has not fetched yet when the next insertion puts its text up, for
    // a target that takes 300 ms to come to the front and is slow to fetch in turn.
    desk.anotherWindowInFront(300ms);
    std::optional<Result> second;
    captureResult(desk.manager.insertText(u"Two"_qs, { desk.editor, nullptr }), &second);
    desk.clock.advance(2100ms);
    QVERIFY(first);
    fetch();
    QCOMPARE(fetched, QStringList { u"Two"_qs });
    desk.clock.advance(10ms);
    QVERIFY(second && second->success);

    // The user's own contents come back once, 2 s after the later paste was fetched.
    desk.clock.advance(1900ms);
    QCOMPARE(desk.clipboard.text(), u"Two"_qs);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.writtenTexts, (QStringList { u"One"_qs, u"Two"_qs, u"earlier"_qs }));
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::copyMadeMeanwhileIsKept_data()
{
    QTest::addColumn<bool>("secondDictation");
    QTest::newRow("no further dictation") << false;
    QTest::newRow("another dictation follows") << true;
}

void TestTextInsertionManager::copyMadeMeanwhileIsKept()
{
    QFETCH(bool, secondDictation);
    Desk desk;
    desk.manager.captureTarget();
    QVERIFY(desk.insert(u"One"_qs, 180ms)->success);
    desk.clock.advance(1s);
    desk.clipboard.copyElsewhere({ { kText, "copied meanwhile" } });
    if (secondDictation) {
        desk.clock.advance(500ms);
        QVERIFY(desk.insert(u"Two"_qs, 180ms)->success);
        QCOMPARE(desk.pasted.last(), u"Two"_qs);
    }
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), u"copied meanwhile"_qs);
    QVERIFY(!desk.clipboard.writtenTexts.contains(u"earlier"_qs));
}

void TestTextInsertionManager::refusedPaste_data()
{
    QTest::addColumn<bool>("neverInFront");
    QTest::newRow("target never comes to the front") << true;
    QTest::newRow("password field focused") << false;
}

void TestTextInsertionManager::refusedPaste()
{
    QFETCH(bool, neverInFront);
    Desk desk;
    auto element = std::make_shared<FakeAccessibleElement>();
    element->value = u"untouched"_qs;
    desk.accessible.focused = element;
    desk.manager.captureTarget();
    QVERIFY(desk.insert(u"One"_qs, 180ms)->success);

    if (neverInFront) {
        desk.windows.front = FakeFrontWindows::application(0x600001, 6000, u"firefox"_qs);
        desk.windows.onActivate = [](const RunningApplication &) {};
    } else {
        element->password = true;
    }
    const auto start = desk.clock.monotonic();
    std::optional<Result> second;
    captureResult(desk.manager.insertText(u"Two"_qs), &second);
    // A target that stays away is given 780 ms; one in front with a password field is refused at once.
    if (neverInFront) {
        desk.clock.advance(779ms);
        QVERIFY(!second);
        desk.clock.advance(1ms);
    }
    QVERIFY(second);
    QCOMPARE(desk.clock.monotonic() - start, neverInFront ? 780ms : 0ms);
    QVERIFY(!second->success);
    QCOMPARE(second->method, Method::pasteboard);
    QCOMPARE(second->errorMessage, std::optional<QString>(u"Not safe to paste"_qs));
    QVERIFY(second->leftOnClipboard);
    QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
    QCOMPARE(element->value, u"untouched"_qs);

    // The earlier paste's restore is called off: the dictated text stays for the user.
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), u"Two"_qs);
}

// A popup of the program itself (the tray panel) holds the keyboard when the text is ready: it is
// closed before the paste keys go out, and when it cannot be the text is left on the clipboard
// and reported as not pasted rather than sent into the popup.
void TestTextInsertionManager::ownPopupGivesTheKeyboardBackFirst_data()
{
    QTest::addColumn<bool>("closes");
    QTest::newRow("the popup closes") << true;
    QTest::newRow("the popup stays") << false;
}

void TestTextInsertionManager::ownPopupGivesTheKeyboardBackFirst()
{
    QFETCH(bool, closes);
    Desk desk;
    desk.manager.captureTarget();
    desk.windows.holdsKeyboard = true;
    desk.windows.releaseFails = !closes;
    QList<bool> heldAtKey;
    desk.keys.onSend = [&](Key) { heldAtKey.append(desk.windows.holdsKeyboard); };

    const std::optional<Result> result = desk.insert(u"Dictated"_qs);
    QVERIFY(result);
    QCOMPARE(desk.windows.releases, 1);
    QCOMPARE(result->success, closes);
    if (closes) {
        QCOMPARE(desk.keys.sent, QList<Key> { Key::paste });
        QCOMPARE(heldAtKey, QList<bool> { false });
        return;
    }
    QVERIFY(desk.keys.sent.isEmpty());
    QCOMPARE(result->errorMessage, std::optional<QString>(u"Not safe to paste"_qs));
    QVERIFY(result->leftOnClipboard);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.text(), u"Dictated"_qs);
}

void TestTextInsertionManager::accessibilityFallback_data()
{
    QTest::addColumn<bool>("withTarget");
    QTest::addColumn<QString>("value");
    QTest::addColumn<std::optional<TextRange>>("selection");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("expected"); // null: insertion failed, value unchanged
    QTest::addColumn<qsizetype>("caret");

    const std::optional<TextRange> none;
    QTest::newRow("no target: appended without a range")
        << false << u"Hello"_qs << none << false << u"Hello tea"_qs << qsizetype(9);
    QTest::newRow("keys fail: at the caret") << true << u"Hello world"_qs << std::optional(TextRange { 5, 0 }) << false
                                             << u"Hello tea world"_qs << qsizetype(9);
    QTest::newRow("selection replaced") << false << u"Hello world"_qs << std::optional(TextRange { 6, 5 }) << false
                                        << u"Hello  tea"_qs << qsizetype(10);
    QTest::newRow("range past the end is cut")
        << false << u"Hi"_qs << std::optional(TextRange { 7, 3 }) << false << u"Hi tea"_qs << qsizetype(6);
    QTest::newRow("inside an emoji fails")
        << false << u"a🚀b"_qs << std::optional(TextRange { 2, 0 }) << false << QString() << qsizetype(-1);
    QTest::newRow("password field receives nothing")
        << false << u"pw"_qs << std::optional(TextRange { 2, 0 }) << true << QString() << qsizetype(-1);
}

void TestTextInsertionManager::accessibilityFallback()
{
    QFETCH(bool, withTarget);
    QFETCH(QString, value);
    QFETCH(std::optional<TextRange>, selection);
    QFETCH(bool, password);
    QFETCH(QString, expected);
    QFETCH(qsizetype, caret);
    Desk desk;
    auto element = std::make_shared<FakeAccessibleElement>();
    element->value = value;
    element->selection = selection;
    desk.accessible.focused = element;
    if (!withTarget)
        desk.windows.front.reset();
    desk.keys.fails = true;
    desk.manager.captureTarget();
    if (password)
        element->password = true;

    const auto result = desk.insert(u" tea"_qs, 180ms);
    QVERIFY(result);
    if (expected.isNull()) {
        QVERIFY(!result->success);
        QCOMPARE(result->errorMessage, std::optional<QString>(u"Insertion failed"_qs));
        QCOMPARE(result->method, Method::pasteboard);
        QCOMPARE(element->value, value);
    } else {
        QVERIFY(result->success);
        QCOMPARE(result->method, Method::accessibility);
        QCOMPARE(element->value, expected);
        QCOMPARE(element->caret, std::optional<qsizetype>(caret));
    }
    QVERIFY(!result->leftOnClipboard);
    // When the paste keys failed, the clipboard still gets the user's contents back.
    desk.clock.advance(5s);
    QCOMPARE(desk.clipboard.text(), u"earlier"_qs);
}

void TestTextInsertionManager::copyOnlyCancelsTheRestore()
{
    Desk desk;
    desk.manager.captureTarget();
    QVERIFY(desk.insert(u"One"_qs, 180ms)->success);
    desk.clock.advance(1s);
    desk.manager.copyToClipboard(u"Copy only\n"_qs);
    const ClipboardContents plain { { kText, "Copy only\n" } };
    QCOMPARE(desk.clipboard.current, plain);
    desk.clock.advance(10s);
    QCOMPARE(desk.clipboard.current, plain);
    QCOMPARE(desk.clock.sleeperCount(), 0);
}

void TestTextInsertionManager::selfTarget_data()
{
    QTest::addColumn<int>("front"); // 0 none, 1 another application, 2 this one
    QTest::addColumn<int>("focus"); // 0 none, 1 not settable, 2 a text field
    QTest::addColumn<bool>("expected");
    QTest::newRow("no target") << 0 << 2 << false;
    QTest::newRow("another application") << 1 << 0 << false;
    QTest::newRow("ours without focus") << 2 << 0 << true;
    QTest::newRow("ours, a button focused") << 2 << 1 << true;
    QTest::newRow("ours, a text field focused") << 2 << 2 << false;
}

void TestTextInsertionManager::selfTarget()
{
    QFETCH(int, front);
    QFETCH(int, focus);
    QFETCH(bool, expected);
    Desk desk;
    if (front == 0)
        desk.windows.front.reset();
    else if (front == 2)
        desk.windows.front
            = FakeFrontWindows::application(0x700001, QCoreApplication::applicationPid(), u"com.tavro.app"_qs);
    if (focus > 0) {
        desk.accessible.focused = std::make_shared<FakeAccessibleElement>();
        desk.accessible.focused->settable = focus == 2;
    }
    desk.manager.captureTarget();
    QCOMPARE(desk.manager.targetIsSelfWithoutTextField(), expected);
}

QTEST_GUILESS_MAIN(TestTextInsertionManager)
#include "tst_TextInsertionManager.moc"
