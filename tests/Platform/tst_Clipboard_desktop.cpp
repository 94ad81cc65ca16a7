#include "Platform/Clipboard.h"
#include "support/HungClipboardOwner.h"
#include "support/ProcessLines.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>
#include <cstring>

// Reading the clipboard of another program on the test desktop, as the save before a paste does.
namespace {

constexpr const char *kOwnerArgument = "--clipboard-owner";

// What the owning program offers in each case: a few formats, and one too large for a single
// X property (handed over in increments).
ClipboardContents offered(const QString &kind)
{
    if (kind == u"formats")
        return { { u"text/plain"_qs, u"Grüße – the user's words"_qs.toUtf8() },
            { u"text/html"_qs,
                "<p>Gr\xc3\xbc\xc3\x9f"
                "e</p>" },
            { u"application/x-tavro-test"_qs, "\x01\x02\x03" } };
    QByteArray image(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 7919) >> 3);
    return { { u"image/png"_qs, image } };
}

// The owning program: puts `kind`'s contents on the clipboard, says "owned" and runs until its
// input closes.
int runOwner(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto *mime = new QMimeData;
    for (const auto &[format, data] : offered(QString::fromLatin1(argv[2])))
        mime->setData(format, data);
    QGuiApplication::clipboard()->setMimeData(mime);
    std::printf("owned\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestClipboardDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsItsOwnContents();
    void readsAnotherProgramsContents_data();
    void readsAnotherProgramsContents();
    void givesUpOnAnOwnerThatNeverAnswers();
    void readsAnEmptyClipboard();
};

void TestClipboardDesktop::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
}

void TestClipboardDesktop::readsAnotherProgramsContents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text, markup and a format of its own") << u"formats"_qs;
    QTest::newRow("an image too large for one transfer") << u"large"_qs;
}

void TestClipboardDesktop::readsAnotherProgramsContents()
{
    QFETCH(QString, kind);
    QProcess owner;
    ProcessLines lines(owner);
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kOwnerArgument), kind });
    QVERIFY(!lines.take(u"owned"_qs, 10000).isNull());
    const auto stop = qScopeGuard([&] {
        owner.closeWriteChannel();
        if (!owner.waitForFinished(3000))
            owner.kill();
    });

    const std::optional<ClipboardContents> contents = Clipboard::system().contents();
    QVERIFY(contents);
    for (const auto &[format, data] : offered(kind))
        QVERIFY2(Clipboard::dataFor(*contents, format) == data, qPrintable(format));
}

void TestClipboardDesktop::givesUpOnAnOwnerThatNeverAnswers()
{
    HungClipboardOwner owner;
    QVERIFY(owner.take());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Clipboard::system().contents(), std::nullopt);
    // Half a second, with room for a loaded machine; the toolkit's own wait is 5 seconds.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
}

void TestClipboardDesktop::readsItsOwnContents()
{
    // This program's own contents come without asking the X server, which would ask this
    // program's own thread, busy waiting for the answer. (First: the toolkit takes the clipboard
    // with the time of the last event it saw, and a later owner's time would be refused.)
    const ClipboardContents own { { u"text/plain"_qs, "dictated" }, { u"x-kde-passwordManagerHint"_qs, "secret" } };
    Clipboard::system().setContents(own);
    const std::optional<ClipboardContents> contents = Clipboard::system().contents();
    QVERIFY(contents);
    for (const auto &[format, data] : own)
        QCOMPARE(Clipboard::dataFor(*contents, format), data);
}

void TestClipboardDesktop::readsAnEmptyClipboard()
{
    // A program that took the clipboard and went leaves it without an owner: it is empty.
    {
        HungClipboardOwner gone;
        QVERIFY(gone.take());
    }
    QCOMPARE(Clipboard::system().contents(), std::optional(ClipboardContents()));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], kOwnerArgument) == 0)
        return runOwner(argc, argv);
    QGuiApplication app(argc, argv);
    TestClipboardDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Clipboard_desktop.moc"
