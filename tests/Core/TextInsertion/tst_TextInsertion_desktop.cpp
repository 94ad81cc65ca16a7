#include "Core/TextInsertion/InsertionPolicy.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Platform/AccessibleText.h"
#include "support/AtspiTree.h"
#include "support/FakeInsertionPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using Method = TextInsertionManager::InsertionMethod;

// This executable is also the application that text is inserted into: started with
// "--insertion-target" it shows a window with a text field and a password field, reports on
// standard output what reaches them, and takes commands on standard input.
namespace target {

QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString decode(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// Seconds of the monotonic clock, which every process on this computer shares.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

class Window : public QWidget
{
public:
    explicit Window(bool slowPaste, bool ignoresPaste)
        : m_slowPaste(slowPaste)
        , m_ignoresPaste(ignoresPaste)
    {
        auto *layout = new QVBoxLayout(this);
        m_line = new QLineEdit(this);
        m_password = new QLineEdit(this);
        m_password->setEchoMode(QLineEdit::Password);
        layout->addWidget(m_line);
        layout->addWidget(m_password);
        for (QLineEdit *field : { m_line, m_password })
            field->installEventFilter(this);
        connect(m_line, &QLineEdit::textChanged, this, [](const QString &t) { say(u"text line "_qs + encode(t)); });
        connect(
            m_password, &QLineEdit::textChanged, this, [](const QString &t) { say(u"text password "_qs + encode(t)); });
        connect(m_line, &QLineEdit::returnPressed, this, [] { say(u"return"_qs); });

        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [this] { readCommands(); });

        // Ready once the window manager has made the window active and the field has focus.
        auto *readiness = new QTimer(this);
        connect(readiness, &QTimer::timeout, this, [this, readiness] {
            if (isActiveWindow() && m_line->hasFocus()) {
                readiness->stop();
                say(u"ready %1"_qs.arg(winId()));
            }
        });
        readiness->start(20);
        m_line->setFocus();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_V || !(key->modifiers() & Qt::ControlModifier))
            return false;
        // An application that takes the keys but never asks for the clipboard.
        if (m_ignoresPaste) {
            say(u"ignored"_qs);
            return true;
        }
        // A slow application: it takes its time before it asks for the clipboard.
        if (m_slowPaste)
            QThread::msleep(200);
        const QString text = QGuiApplication::clipboard()->text();
        say(u"paste %1 %2"_qs.arg(
            key->modifiers() & Qt::ShiftModifier ? u"ctrl+shift+v"_qs : u"ctrl+v"_qs, encode(text)));
        static_cast<QLineEdit *>(watched)->insert(text);
        say(u"pasted at %1"_qs.arg(monotonicSeconds(), 0, 'f', 6));
        return true;
    }

private:
    void readCommands()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            run(line.section(u' ', 0, 0), line.section(u' ', 1));
        }
    }

    void run(const QString &command, const QString &argument)
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (command == u"copy") {
            clipboard->setText(decode(argument));
            say(u"copied"_qs);
        } else if (command == u"clipboard") {
            say(u"clipboard "_qs + encode(clipboard->text()));
        } else if (command == u"own-primary") {
            clipboard->setText(decode(argument), QClipboard::Selection);
            say(u"owned"_qs);
        } else if (command == u"primary") {
            say(u"primary "_qs + encode(clipboard->text(QClipboard::Selection)));
        } else if (command == u"formats") {
            const QMimeData *mime = clipboard->mimeData();
            say(u"formats "_qs + encode(mime ? mime->formats().join(u',') : QString()));
            say(u"hint "_qs
                + encode(mime ? QString::fromUtf8(mime->data(u"x-kde-passwordManagerHint"_qs)) : QString()));
        } else if (command == u"focus") {
            (argument == u"password" ? m_password : m_line)->setFocus();
            say(u"focused"_qs);
        } else if (command == u"set") {
            m_line->setText(decode(argument));
            say(u"set"_qs);
        } else if (command == u"select") {
            m_line->setSelection(argument.section(u' ', 0, 0).toInt(), argument.section(u' ', 1, 1).toInt());
            say(u"selected"_qs);
        } else if (command == u"accept-paste") {
            m_ignoresPaste = false;
            say(u"accepting"_qs);
        } else if (command == u"quit") {
            QCoreApplication::quit();
        }
    }

    bool m_slowPaste;
    bool m_ignoresPaste;
    QLineEdit *m_line;
    QLineEdit *m_password;
    QByteArray m_pending;
};

// A password field that is a window of its own: the focused element is the window itself.
int runPasswordWindow(QApplication &app)
{
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    field.setWindowTitle(u"Password"_qs);
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &t) { say(u"text password "_qs + encode(t)); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, n).contains("quit"))
            QCoreApplication::quit();
    });
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            say(u"ready %1"_qs.arg(field.winId()));
        }
    });
    readiness.start(20);
    field.show();
    field.activateWindow();
    field.setFocus();
    return app.exec();
}

int run(int argc, char **argv)
{
    const QStringList options = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // As a terminal that pastes the clipboard with Ctrl+Shift+V, the window names itself only by
    // the window class "kitty"/"Kitty" (the instance part comes from RESOURCE_NAME, set by the test).
    const bool terminal = options.contains(u"--terminal"_qs);
    QApplication::setApplicationName(terminal ? u"kitty"_qs : u"TavroTestTarget"_qs);
    QApplication app(argc, argv);
    if (options.contains(u"--password-window"_qs))
        return runPasswordWindow(app);
    Window window(options.contains(u"--slow-paste"_qs), options.contains(u"--ignore-paste"_qs));
    window.setWindowTitle(u"Insertion target"_qs);
    window.resize(400, 120);
    window.show();
    window.activateWindow();
    return app.exec();
}

} // namespace target

namespace {

// The target application, started as a separate process.
class Target
{
public:
    explicit Target(const QStringList &options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (options.contains(u"--terminal"_qs))
            environment.insert(u"RESOURCE_NAME"_qs, u"kitty"_qs);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
                m_lines.append(QString::fromUtf8(m_buffer.left(end)));
                m_buffer.remove(0, end + 1);
            }
        });
        m_process.start(QCoreApplication::applicationFilePath(), QStringList { u"--insertion-target"_qs } + options);
    }
    ~Target()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    qint64 processId() const { return m_process.processId(); }

    void send(const QString &command) { m_process.write((command + u'\n').toUtf8()); }

    // The rest of the first report that starts with `name` (which it consumes), waiting for it;
    // a null text when none comes in time.
    QString take(const QString &name, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                const QString &line = m_lines[i];
                if (line == name || line.startsWith(name + u' ')) {
                    const QString rest = line.mid(name.size() + 1);
                    m_lines.removeAt(i);
                    return rest.isNull() ? u""_qs : rest;
                }
            }
            if (timer.elapsed() > timeoutMs)
                return QString();
            QTest::qWait(10);
        }
    }
    // Like take() for reports that carry one encoded text.
    QString takeText(const QString &name, int timeoutMs = 10000)
    {
        const QString rest = take(name, timeoutMs);
        return rest.isNull() ? rest : target::decode(rest);
    }
    bool has(const QString &name) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(),
            [&](const QString &line) { return line == name || line.startsWith(name + u' '); });
    }
    // The clipboard as this application reads it.
    QString clipboard()
    {
        send(u"clipboard"_qs);
        return takeText(u"clipboard"_qs);
    }
    bool waitUntilReady() { return !take(u"ready"_qs).isNull(); }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The target's focused element is a password field, found through AT-SPI, and nothing is pasted
// into it, whether the paste keys work or not.
void refusesTheFocusedPasswordField(Target &target)
{
    const auto application = FrontWindows::system().frontmostApplication();
    QVERIFY(application);
    QCOMPARE(application->processId, target.processId());
    const auto focused = AccessibleText::system().focusedElement(application);
    QVERIFY2(focused, "the password field is not reachable through AT-SPI");
    QVERIFY(focused->isPasswordField());

    for (const bool keysWork : { true, false }) {
        FakeKeySynthesizer brokenKeys;
        brokenKeys.fails = true;
        TextInsertionManager manager(TextInsertionManager::Environment { nullptr, keysWork ? nullptr : &brokenKeys });
        manager.captureTarget();
        const auto result = QCoro::waitFor(manager.insertText(u"hunter2"_qs));
        QVERIFY(!result.success);
        QCOMPARE(result.errorMessage, std::optional<QString>(u"Not safe to paste"_qs));
        QVERIFY(result.leftOnClipboard);
    }
}

// The system's keys, after which the main thread is kept busy for a while, as by the work that
// follows a paste on a loaded machine: this thread answers nothing meanwhile.
class BusyAfterKeys final : public KeySynthesizer
{
public:
    static constexpr auto busyFor = std::chrono::seconds(4);

    bool send(Key key) override
    {
        const bool sent = KeySynthesizer::system().send(key);
        sentAt = target::monotonicSeconds();
        // The time is the behaviour here: the thread is busy, not waiting for anything.
        std::this_thread::sleep_for(busyFor);
        busyUntil = target::monotonicSeconds();
        return sent;
    }

    double sentAt = 0;
    double busyUntil = 0;
};

// Waits until the target reads `expected` from the clipboard; gives what it read last.
QString waitForClipboard(Target &target, const QString &expected, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QString seen;
    while (timer.elapsed() < timeoutMs) {
        seen = target.clipboard();
        if (seen == expected)
            break;
        QTest::qWait(100);
    }
    return seen;
}

} // namespace

class TestTextInsertionDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pasteReachesTheFrontApplication();
    void copyMadeElsewhereIsKept();
    void pasteIsAnsweredWhileTheMainThreadIsBusy();
    void pasteNeverFetchedIsNotReportedInserted();
    void pasteIgnoredIsNotWhatTheNextPasteGets();
    void frozenTargetGetsItsOwnTextWhenItRunsAgain();
    void stoppedTargetMetAtThePressIsSearchedWithinASecond();
    void returnKey_data();
    void returnKey();
    void slowTargetNeverReceivesTheEarlierClipboard();
    void accessibilityFallback_data();
    void accessibilityFallback();
    void passwordFieldReceivesNothing();
    void passwordWindowReceivesNothing();
    void xtermFamily_data();
    void xtermFamily();
    void ownWindow();
};

void TestTextInsertionDesktop::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
}

void TestTextInsertionDesktop::pasteReachesTheFrontApplication()
{
    Target target;
    QVERIFY(target.waitUntilReady());
    target.send(u"copy "_qs + target::encode(u"The user's earlier content"_qs));
    QVERIFY(!target.take(u"copied"_qs).isNull());

    TextInsertionManager manager;
    manager.captureTarget();
    QVERIFY(manager.targetApp());
    QCOMPARE(manager.targetApp()->processId, target.processId());
    // A Qt window names no desktop id: its window class stands for the application.
    QCOMPARE(manager.targetApp()->bundleIdentifier(), u"TavroTestTarget"_qs);
    QVERIFY(!manager.targetIsSelfWithoutTextField());

    const auto result = QCoro::waitFor(manager.insertText(u"Hello from Tavro – ünïcode"_qs));
    QVERIFY(result.success);
    QCOMPARE(result.method, Method::pasteboard);
    QCOMPARE(target.take(u"paste"_qs), u"ctrl+v "_qs + target::encode(u"Hello from Tavro – ünïcode"_qs));
    QCOMPARE(target.takeText(u"text line"_qs), u"Hello from Tavro – ünïcode"_qs);

    // What another program sees on the clipboard meanwhile: the text with the markers that
    // keep clipboard managers from keeping it.
    target.send(u"formats"_qs);
    const QStringList formats = target.takeText(u"formats"_qs).split(u',');
    for (const QString &format : { u"text/plain"_qs, u"org.nspasteboard.TransientType"_qs,
             u"org.nspasteboard.ConcealedType"_qs, u"x-kde-passwordManagerHint"_qs })
        QVERIFY2(formats.contains(format), qPrintable(formats.join(u' ')));
    QCOMPARE(target.takeText(u"hint"_qs), u"secret"_qs);
    QCOMPARE(target.clipboard(), u"Hello from Tavro – ünïcode"_qs);

    // Two seconds after the paste the user's own content is back.
    QCOMPARE(waitForClipboard(target, u"The user's earlier content"_qs, 5000), u"The user's earlier content"_qs);
}

void TestTextInsertionDesktop::copyMadeElsewhereIsKept()
{
    Target target;
    QVERIFY(target.waitUntilReady());
    target.send(u"copy "_qs + target::encode(u"before"_qs));
    QVERIFY(!target.take(u"copied"_qs).isNull());
    TextInsertionManager manager;
    manager.captureTarget();
    QVERIFY(QCoro::waitFor(manager.insertText(u"dictated"_qs)).success);
    QVERIFY(!target.take(u"paste"_qs).isNull());

    // The user copies something else within the 2 seconds: it stays.
    target.send(u"copy "_qs + target::encode(u"copied meanwhile"_qs));
    QVERIFY(!target.take(u"copied"_qs).isNull());
    // Past the time the restore would have come: nothing marks a restore that does not happen.
    QTest::qWait(2500);
    QCOMPARE(target.clipboard(), u"copied meanwhile"_qs);
}

void TestTextInsertionDesktop::pasteIsAnsweredWhileTheMainThreadIsBusy()
{
    Target target;
    QVERIFY(target.waitUntilReady());
    BusyAfterKeys keys;
    TextInsertionManager manager(TextInsertionManager::Environment { nullptr, &keys });
    manager.captureTarget();
    const auto result = QCoro::waitFor(manager.insertText(u"Answered while busy"_qs));
    QVERIFY2(result.success, qPrintable(result.errorMessage.value_or(QString())));
    QCOMPARE(target.takeText(u"text line"_qs), u"Answered while busy"_qs);
    const QString pastedAt = target.take(u"pasted at"_qs);
    QVERIFY(!pastedAt.isNull());
    std::printf("The target had the text %.0f ms after the paste keys; the main thread was busy for %.0f ms\n",
        (pastedAt.toDouble() - keys.sentAt) * 1000, (keys.busyUntil - keys.sentAt) * 1000);
    std::fflush(stdout);
    // Served by the main thread, the text would have come only once it was free again.
    QVERIFY2(pastedAt.toDouble() < keys.busyUntil, "the paste waited for the main thread");
}

void TestTextInsertionDesktop::pasteNeverFetchedIsNotReportedInserted()
{
    Target target({ u"--ignore-paste"_qs });
    QVERIFY(target.waitUntilReady());
    target.send(u"copy "_qs + target::encode(u"The user's earlier content"_qs));
    QVERIFY(!target.take(u"copied"_qs).isNull());

    TextInsertionManager manager;
    manager.captureTarget();
    const auto result = QCoro::waitFor(manager.insertText(u"Never fetched"_qs));
    QVERIFY(!target.take(u"ignored"_qs).isNull());
    QVERIFY(!result.success);
    QCOMPARE(result.errorMessage, std::optional(TextInsertionManager::notFetchedError));
    // Nothing comes back over the text when a restore would have (a duration: nothing marks a
    // restore that does not happen): it waits for a paste by hand.
    QTest::qWait(2500);
    QCOMPARE(target.clipboard(), u"Never fetched"_qs);
    QVERIFY(!target.has(u"text line"_qs));
}

// A target that took Ctrl+V without fetching ran on: its next paste, at once, gets the next text,
// not the one it passed over.
void TestTextInsertionDesktop::pasteIgnoredIsNotWhatTheNextPasteGets()
{
    Target target({ u"--ignore-paste"_qs });
    QVERIFY(target.waitUntilReady());
    TextInsertionManager manager;
    manager.captureTarget();
    const auto ignored = QCoro::waitFor(manager.insertText(u"Passed over"_qs));
    QVERIFY(!target.take(u"ignored"_qs).isNull());
    QCOMPARE(ignored.errorMessage, std::optional(TextInsertionManager::notFetchedError));
    target.send(u"accept-paste"_qs);
    QVERIFY(!target.take(u"accepting"_qs).isNull());
    QVERIFY(QCoro::waitFor(manager.insertText(u"Fetched next"_qs)).success);
    QCOMPARE(target.takeText(u"text line"_qs), u"Fetched next"_qs);
}

// A target frozen with a paste pending (its process stopped) reads the paste's keys once it runs
// again: it gets the text it was sent, though another application has been pasted a later text
// meanwhile, which that one gets.
void TestTextInsertionDesktop::frozenTargetGetsItsOwnTextWhenItRunsAgain()
{
    Target frozen;
    QVERIFY(frozen.waitUntilReady());
    TextInsertionManager manager;
    manager.captureTarget();
    QVERIFY(manager.targetApp());
    QCOMPARE(manager.targetApp()->processId, frozen.processId());
    QVERIFY(::kill(pid_t(frozen.processId()), SIGSTOP) == 0);
    const auto pending = QCoro::waitFor(manager.insertText(u"For the frozen one"_qs));
    QCOMPARE(pending.errorMessage, std::optional(TextInsertionManager::notFetchedError));

    Target other;
    QVERIFY(other.waitUntilReady());
    manager.captureTarget();
    QVERIFY(manager.targetApp());
    QCOMPARE(manager.targetApp()->processId, other.processId());
    QVERIFY(QCoro::waitFor(manager.insertText(u"For the other one"_qs)).success);
    QCOMPARE(other.takeText(u"text line"_qs), u"For the other one"_qs);

    QVERIFY(::kill(pid_t(frozen.processId()), SIGCONT) == 0);
    QCOMPARE(frozen.takeText(u"text line"_qs), u"For the frozen one"_qs);
}

// A front application that answers no AT-SPI call (its process stopped), met by this process's
// AT-SPI for the first time at the press: the search for its focused field gives up within its
// second, the field is not known, and the text is pasted once the application runs again.
void TestTextInsertionDesktop::stoppedTargetMetAtThePressIsSearchedWithinASecond()
{
    Target target;
    QVERIFY(target.waitUntilReady());
    QVERIFY2(QTest::qWaitFor([&] { return AtspiTree::onDesktop(target.processId()); }, 10000),
        "the target never joined the accessibility tree");
    TextInsertionManager manager;
    const pid_t process = pid_t(target.processId());
    QVERIFY(::kill(process, SIGSTOP) == 0);
    auto resume = qScopeGuard([process] { ::kill(process, SIGCONT); });
    QElapsedTimer searching;
    searching.start();
    const TextInsertionManager::Target captured = manager.captureTarget();
    const qint64 heldMs = searching.elapsed();
    QVERIFY(::kill(process, SIGCONT) == 0);
    std::printf("The press held the main thread %lld ms over a stopped application met there first\n",
        static_cast<long long>(heldMs));
    std::fflush(stdout);
    QVERIFY(captured.app);
    QCOMPARE(captured.app->processId, target.processId());
    QVERIFY(!captured.element);

    const auto result = QCoro::waitFor(manager.insertText(u"After the stop"_qs));
    QVERIFY2(result.success, qPrintable(result.errorMessage.value_or(QString())));
    QCOMPARE(result.method, Method::pasteboard);
    QCOMPARE(target.takeText(u"text line"_qs), u"After the stop"_qs);
}

void TestTextInsertionDesktop::returnKey_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("dictated");
    QTest::addColumn<QString>("pasteKeys");
    QTest::addColumn<QString>("received");
    QTest::newRow("editor, Return asked") << false << true << u"make test"_qs << u"ctrl+v"_qs << u"make test"_qs;
    QTest::newRow("editor, Return not asked") << false << false << u"make test"_qs << u"ctrl+v"_qs << u"make test"_qs;
    QTest::newRow("terminal, Return asked")
        << true << true << u"make\ttest\n"_qs << u"ctrl+shift+v"_qs << u"make test"_qs;
}

void TestTextInsertionDesktop::returnKey()
{
    QFETCH(bool, terminal);
    QFETCH(bool, asked);
    QFETCH(QString, dictated);
    QFETCH(QString, pasteKeys);
    QFETCH(QString, received);
    Target target(terminal ? QStringList { u"--terminal"_qs } : QStringList());
    QVERIFY(target.waitUntilReady());

    TextInsertionManager manager;
    manager.captureTarget();
    QVERIFY(manager.targetApp());
    QCOMPARE(InsertionPolicy::isTerminal(manager.targetApp()->identifiers()), terminal);
    QVERIFY(QCoro::waitFor(manager.insertText(dictated)).success);
    QCOMPARE(target.take(u"paste"_qs), pasteKeys + u' ' + target::encode(received));
    if (asked)
        QCOMPARE(QCoro::waitFor(manager.pressReturnIfSafe()), !terminal);

    // Keys reach the window in the order they were sent: once a later paste has arrived, a
    // Return sent before it has arrived too.
    QVERIFY(QCoro::waitFor(manager.insertText(u" sync"_qs)).success);
    QVERIFY(!target.take(u"paste"_qs).isNull());
    QCOMPARE(target.has(u"return"_qs), asked && !terminal);
}

void TestTextInsertionDesktop::slowTargetNeverReceivesTheEarlierClipboard()
{
    Target target({ u"--slow-paste"_qs });
    QVERIFY(target.waitUntilReady());
    const QString earlier = u"EARLIER clipboard"_qs;
    target.send(u"copy "_qs + target::encode(earlier));
    QVERIFY(!target.take(u"copied"_qs).isNull());

    TextInsertionManager manager;
    // Back to back, and with pauses that bring the earlier paste's restore due while the next
    // paste waits for its window.
    const int pauses[] = { 0, 0, 1850, 1950, 0, 1900, 1850, 0, 1950, 1900 };
    QStringList dictated;
    for (const int pause : pauses) {
        QTest::qWait(pause);
        manager.captureTarget();
        dictated << u"Dictation %1."_qs.arg(dictated.size() + 1);
        const auto result = QCoro::waitFor(manager.insertText(dictated.last()));
        QVERIFY2(result.success, qPrintable(result.errorMessage.value_or(QString())));
    }
    // A paste read after the next dictation took the clipboard gets that one, or nothing (X
    // refuses a request older than the selection's owner); never what the user had before.
    QString text;
    for (qsizetype i = 0; i < dictated.size(); ++i) {
        const QString paste = target.take(u"paste"_qs);
        QVERIFY2(!paste.isNull(), "a paste did not arrive");
        text = target::decode(paste.section(u' ', 1));
        QVERIFY2(
            text.isEmpty() || dictated.contains(text), qPrintable(u"paste %1 received \"%2\""_qs.arg(i + 1).arg(text)));
    }
    QCOMPARE(text, dictated.last());
    QCOMPARE(waitForClipboard(target, earlier, 5000), earlier);
}

void TestTextInsertionDesktop::accessibilityFallback_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("expected");
    QTest::newRow("at the caret") << QString() << u"Hello world Tavro"_qs;
    QTest::newRow("over a selection") << u"6 5"_qs << u"Hello Tavro"_qs;
}

void TestTextInsertionDesktop::accessibilityFallback()
{
    QFETCH(QString, select);
    QFETCH(QString, expected);
    Target target;
    QVERIFY(target.waitUntilReady());
    target.send(u"set "_qs + target::encode(u"Hello world"_qs));
    QVERIFY(!target.take(u"set"_qs).isNull());
    if (!select.isNull()) {
        target.send(u"select "_qs + select);
        QVERIFY(!target.take(u"selected"_qs).isNull());
    }
    QCOMPARE(target.takeText(u"text line"_qs), u"Hello world"_qs);

    // The paste keys cannot be sent: the text goes into the focused field through AT-SPI.
    FakeKeySynthesizer brokenKeys;
    brokenKeys.fails = true;
    TextInsertionManager manager(TextInsertionManager::Environment { nullptr, &brokenKeys });
    manager.captureTarget();
    const auto result = QCoro::waitFor(manager.insertText(select.isNull() ? u" Tavro"_qs : u"Tavro"_qs));
    QVERIFY2(result.success, qPrintable(result.errorMessage.value_or(QString())));
    QCOMPARE(result.method, Method::accessibility);
    QCOMPARE(target.takeText(u"text line"_qs), expected);
    QVERIFY(!target.has(u"paste"_qs));
}

void TestTextInsertionDesktop::passwordFieldReceivesNothing()
{
    Target target;
    QVERIFY(target.waitUntilReady());
    target.send(u"focus password"_qs);
    QVERIFY(!target.take(u"focused"_qs).isNull());

    refusesTheFocusedPasswordField(target);
    if (QTest::currentTestFailed())
        return;

    // Back in the plain field, a paste arrives; nothing reached the password field before it.
    target.send(u"focus line"_qs);
    QVERIFY(!target.take(u"focused"_qs).isNull());
    TextInsertionManager manager;
    manager.captureTarget();
    QVERIFY(QCoro::waitFor(manager.insertText(u"visible"_qs)).success);
    QCOMPARE(target.takeText(u"text line"_qs), u"visible"_qs);
    QVERIFY(!target.has(u"text password"_qs));
}

void TestTextInsertionDesktop::passwordWindowReceivesNothing()
{
    Target target({ u"--password-window"_qs });
    QVERIFY(target.waitUntilReady());
    refusesTheFocusedPasswordField(target);
    if (QTest::currentTestFailed())
        return;
    // Nothing reaches the password field within half a second: a duration, as nothing marks text
    // that does not come.
    QTest::qWait(500);
    QVERIFY(!target.has(u"text password"_qs));
}

void TestTextInsertionDesktop::xtermFamily_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("xterm") << u"xterm"_qs << u"XTerm"_qs;
    QTest::newRow("rxvt-unicode") << u"urxvt"_qs << u"URxvt"_qs;
}

void TestTextInsertionDesktop::xtermFamily()
{
    QFETCH(QString, program);
    QFETCH(QString, windowClass);
    // Another application holds the user's clipboard and PRIMARY selection.
    Target owner;
    QVERIFY(owner.waitUntilReady());
    const QString earlierClipboard = u"earlier clipboard"_qs;
    const QString earlierPrimary = u"earlier primary"_qs;
    owner.send(u"copy "_qs + target::encode(earlierClipboard));
    QVERIFY(!owner.take(u"copied"_qs).isNull());
    owner.send(u"own-primary "_qs + target::encode(earlierPrimary));
    QVERIFY(!owner.take(u"owned"_qs).isNull());

    // The terminal runs a shell that takes exactly the dictated characters, unbuffered.
    const QString dictated = u"echo dictated words"_qs;
    QTemporaryDir folder;
    const QString received = folder.filePath(u"received"_qs);
    QProcess terminal;
    const auto stop = qScopeGuard([&terminal] {
        terminal.kill();
        terminal.waitForFinished();
    });
    terminal.start(program,
        { u"-e"_qs, u"sh"_qs, u"-c"_qs, u"stty raw -echo; head -c \"$1\" > \"$0\""_qs, received,
            QString::number(dictated.size()) });
    const auto terminalInFront = [&] {
        const auto front = FrontWindows::system().frontmostApplication();
        return front && front->windowClass == windowClass;
    };
    QTRY_VERIFY_WITH_TIMEOUT(terminalInFront(), 10000);
    // The shell has set the terminal raw and reads once it has made the file it writes to.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), 10000);

    TextInsertionManager manager;
    manager.captureTarget();
    const auto result = QCoro::waitFor(manager.insertText(dictated));
    QVERIFY2(result.success, qPrintable(result.errorMessage.value_or(QString())));
    // The terminal asks this process for PRIMARY: keep answering while waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, 10000);
    QFile file(received);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), dictated);

    // Two seconds later the user's clipboard and PRIMARY are back.
    QCOMPARE(waitForClipboard(owner, earlierClipboard, 5000), earlierClipboard);
    owner.send(u"primary"_qs);
    QCOMPARE(owner.takeText(u"primary"_qs), earlierPrimary);
}

void TestTextInsertionDesktop::ownWindow()
{
    // Tavro itself in front: its own text field counts as a target, its button does not.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *button = new QPushButton(u"OK"_qs, &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    TextInsertionManager manager;
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // The window manager announces the new active window a little after Qt sees it active.
    const auto capturesSelf = [&manager] {
        manager.captureTarget();
        return manager.targetApp() && manager.targetApp()->processId == QCoreApplication::applicationPid();
    };
    QTRY_VERIFY_WITH_TIMEOUT(capturesSelf(), 10000);
    QVERIFY(!manager.targetIsSelfWithoutTextField());

    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    manager.captureTarget();
    QVERIFY(manager.targetIsSelfWithoutTextField());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--insertion-target") == 0)
        return target::run(argc, argv);
    QApplication app(argc, argv);
    TestTextInsertionDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TextInsertion_desktop.moc"
