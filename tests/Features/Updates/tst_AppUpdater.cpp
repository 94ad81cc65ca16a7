/*
 * Exercises the update check from the bytes of a feed up to the dialog that shows the result.
 * Parsing is tested through the static evaluate(), while the network path runs a real AppUpdater
 * against a local test backend. A Rig bundles the two with a network session, and a test that
 * expects a reply must call answer() before it starts a check. The result travels as an
 * UpdateCheck: check() delivers one through a task, the menu command hands one to its callback,
 * and the dialog is built from one. The version numbers in the data rows are chosen around a
 * running version of 1.4.0.
 */
#include "Features/Updates/CheckForUpdatesCommand.h"
#include "Features/Updates/UpdateDialog.h"
#include "Services/Updates/AppUpdater.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Lets the enum be stored in a QVariant, which the outcome columns of the data tables and QFETCH
// rely on.
Q_DECLARE_METATYPE(UpdateCheck::Outcome)

namespace {

// Builds well-formed JSON with just a version and a page address. Neither value is checked here,
// so a row can pass a bad version or scheme and be sure that the value, not the syntax, makes the
// check fail.
QByteArray feed(const QString &version, const QString &url)
{
    return QJsonDocument(QJsonObject { { u"version"_qs, version }, { u"url"_qs, url } }).toJson();
}

// The order of the members matters: the updater's environment reads backend.baseURL() and takes
// the address of session, so both must be declared, and thus constructed, before it. Destruction
// runs in reverse, so the updater goes before the session it was given.
struct Rig
{
    // Without a feed the address is nullopt, not an empty URL. The 400 ms limit must stay above
    // the 200 ms delay of the menu test and well below the 3000 ms of the time-out row.
    explicit Rig(bool withFeed = true, bool runningTests = false)
        : updater(AppUpdater::Environment {
            withFeed ? std::optional(QUrl(backend.baseURL().toString() + u"/feed.json"_qs)) : std::nullopt, &session,
            runningTests, u"1.4.0"_qs, 400ms })
    { }
    // A delay holds the answer back, which lets a test look at the state in the middle of a check
    // or overrun the updater's time limit.
    void answer(const QByteArray &body, int status = 200, int delayMs = 0)
    {
        backend.setReply(u"feed.json"_qs, BackendDouble::Reply { status, body, "application/json", delayMs });
    }

    BackendDouble backend;
    QNetworkAccessManager session;
    AppUpdater updater;
};

const QString kPage = u"https://tavro.example.org/download"_qs;

} // namespace

class TestAppUpdater : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void evaluate_data();
    void evaluate();
    void checkAgainstALoopbackFeed_data();
    void checkAgainstALoopbackFeed();
    void noFeedOrUnderTestsNoCheck();
    void feedAddressMustBeSecureOrLoopback_data();
    void feedAddressMustBeSecureOrLoopback();
    void menuItemChecksOnceAndIsDisabledMeanwhile();
    void dialogStates_data();
    void dialogStates();
};

void TestAppUpdater::evaluate_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<UpdateCheck::Outcome>("outcome");
    using O = UpdateCheck::Outcome;
    QTest::newRow("newer") << feed(u"1.5.0"_qs, kPage) << O::available;
    QTest::newRow("newer by a tenth") << feed(u"1.4.10"_qs, kPage) << O::available;
    QTest::newRow("equal") << feed(u"1.4.0"_qs, kPage) << O::current;
    // A missing part counts as zero: 1.4 equals 1.4.0.
    QTest::newRow("equal, written shorter") << feed(u"1.4"_qs, kPage) << O::current;
    QTest::newRow("older") << feed(u"1.3.9"_qs, kPage) << O::current;
    QTest::newRow("not JSON") << QByteArray("<rss/>") << O::failed;
    QTest::newRow("an array") << QByteArray("[]") << O::failed;
    // The JSON is valid and the address is https, so only the number in place of a string can make
    // this row fail.
    QTest::newRow("version not text") << QByteArray(R"({"version": 2, "url": "https://a.example/"})") << O::failed;
    QTest::newRow("version with words") << feed(u"2.0-beta"_qs, kPage) << O::failed;
    QTest::newRow("no url") << QByteArray(R"({"version": "2.0"})") << O::failed;
    // 2.0 is newer than 1.4.0, yet the outcome is failed: a page that isn't https spoils the whole
    // feed, so the new version isn't offered at all.
    QTest::newRow("http download page") << feed(u"2.0"_qs, u"http://tavro.example.org/download"_qs) << O::failed;
    QTest::newRow("file download page") << feed(u"2.0"_qs, u"file:///tmp/tavro.deb"_qs) << O::failed;
}

void TestAppUpdater::evaluate()
{
    QFETCH(QByteArray, body);
    QFETCH(UpdateCheck::Outcome, outcome);
    const UpdateCheck result = AppUpdater::evaluate(body, u"1.4.0"_qs);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.currentVersion, u"1.4.0"_qs);
    // The page is empty exactly when the check failed. An up-to-date result still carries the
    // feed's page.
    QCOMPARE(result.page.isEmpty(), outcome == UpdateCheck::Outcome::failed);
}

void TestAppUpdater::checkAgainstALoopbackFeed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<UpdateCheck::Outcome>("outcome");
    using O = UpdateCheck::Outcome;
    QTest::newRow("newer") << feed(u"1.5.0"_qs, kPage) << 200 << 0 << O::available;
    QTest::newRow("equal") << feed(u"1.4.0"_qs, kPage) << 200 << 0 << O::current;
    QTest::newRow("older") << feed(u"1.0"_qs, kPage) << 200 << 0 << O::current;
    QTest::newRow("malformed") << QByteArray("{\"version\":") << 200 << 0 << O::failed;
    // The body alone would give available, so the failure must come from the status.
    QTest::newRow("404") << feed(u"1.5.0"_qs, kPage) << 404 << 0 << O::failed;
    QTest::newRow("time-out") << feed(u"1.5.0"_qs, kPage) << 200 << 3000 << O::failed;
    QTest::newRow("http download link") << feed(u"1.5.0"_qs, u"http://tavro.example.org/"_qs) << 200 << 0 << O::failed;
}

void TestAppUpdater::checkAgainstALoopbackFeed()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(UpdateCheck::Outcome, outcome);
    Rig rig;
    rig.answer(body, status, delayMs);
    QVERIFY(rig.updater.canCheckForUpdates());
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<UpdateCheck> result = awaitTask(rig.updater.check());
    QVERIFY(result);
    QCOMPARE(result->outcome, outcome);
    // The bound lies between the 400 ms limit and the 3000 ms delay of the time-out row, so a
    // check that waited for the slow answer would be caught here.
    QVERIFY(elapsed.elapsed() < 2500);
    if (outcome == UpdateCheck::Outcome::available) {
        QCOMPARE(result->version, u"1.5.0"_qs);
        QCOMPARE(result->page, QUrl(kPage));
    }
    // One request per check holds for the failing rows too: a 404 or a time-out isn't retried.
    QCOMPARE(rig.backend.requests(u"feed.json"_qs).size(), 1);
    QCOMPARE(rig.backend.requests(u"feed.json"_qs).first().method, QByteArray("GET"));
    // A finished check, failed or not, leaves the updater ready for the next one.
    QVERIFY(rig.updater.canCheckForUpdates());
}

void TestAppUpdater::noFeedOrUnderTestsNoCheck()
{
    Rig noFeed(false);
    // Being started and being able to check are separate: without a feed the updater starts, but
    // check() ends with nullopt. That differs from a failed UpdateCheck, which stands for a check
    // that was made.
    QVERIFY(noFeed.updater.isStarted());
    QVERIFY(!noFeed.updater.canCheckForUpdates());
    QCOMPARE(awaitTask(noFeed.updater.check()), std::nullopt);

    // The feed address is present here, so the refusal comes from the runningTests flag alone.
    Rig underTests(true, true);
    QVERIFY(!underTests.updater.isStarted());
    QVERIFY(!underTests.updater.canCheckForUpdates());
    CheckForUpdatesCommand command(underTests.updater, {});
    QVERIFY(!command.isEnabled());
    command.trigger();
    // Every check, the command's too, is a call of check(), which refuses here at once, before it
    // could send anything.
    QCOMPARE(awaitTask(underTests.updater.check()), std::nullopt);
    QVERIFY(underTests.backend.requests().isEmpty());
}

void TestAppUpdater::feedAddressMustBeSecureOrLoopback_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default build") << QString() << QString() << QString();
    QTest::newRow("https from the build")
        << QString() << u"https://tavro.example.org/feed.json"_qs << u"https://tavro.example.org/feed.json"_qs;
    // Both addresses would be accepted on their own, so this row shows which one wins. Plain http
    // passes because the host is loopback.
    QTest::newRow("environment first") << u"http://127.0.0.1:8000/feed.json"_qs
                                       << u"https://tavro.example.org/feed.json"_qs
                                       << u"http://127.0.0.1:8000/feed.json"_qs;
    QTest::newRow("plain http elsewhere") << u"http://tavro.example.org/feed.json"_qs << QString() << QString();
}

void TestAppUpdater::feedAddressMustBeSecureOrLoopback()
{
    QFETCH(QString, environment);
    QFETCH(QString, built);
    QFETCH(QString, expected);
    // An empty environment column still sets the variable, to an empty value on Linux. The row
    // with https from the build thus shows that an empty variable doesn't hide the built-in
    // address.
    qputenv("UPDATE_FEED_URL", environment.toUtf8());
    const std::optional<QUrl> feed = AppUpdater::feedURL(Bundle({ { Bundle::updateFeedURLKey, built } }));
    // Unset before the comparison, because a failing QCOMPARE returns at once and would leave the
    // variable set for the tests after it.
    qunsetenv("UPDATE_FEED_URL");
    // A refused address is nullopt, which becomes an empty string here to match the empty expected
    // column.
    QCOMPARE(feed.value_or(QUrl()).toString(), expected);
}

void TestAppUpdater::menuItemChecksOnceAndIsDisabledMeanwhile()
{
    Rig rig;
    rig.answer(feed(u"1.5.0"_qs, kPage), 200, 200);
    QList<UpdateCheck> shown;
    CheckForUpdatesCommand command(rig.updater, [&](const UpdateCheck &result) { shown.append(result); });
    QCOMPARE(command.text(), u"Check for Updates…"_qs);
    QVERIFY(command.isEnabled());
    command.trigger();
    // The command is disabled before trigger() returns, with no turn of the event loop between, so
    // a second click finds no gap.
    QVERIFY(!command.isEnabled());
    command.trigger();
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(command.isEnabled());
    QCOMPARE(shown.first().outcome, UpdateCheck::Outcome::available);
    // The second trigger came while the first check's request waited for its answer (the feed
    // answers 200 ms after a request arrives): a request of a second check would have arrived
    // before that answer.
    QCOMPARE(rig.backend.requests(u"feed.json"_qs).size(), 1);

    Rig noFeed(false);
    CheckForUpdatesCommand disabled(noFeed.updater, {});
    QVERIFY(!disabled.isEnabled());
}

void TestAppUpdater::dialogStates_data()
{
    QTest::addColumn<UpdateCheck>("result");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("buttons");
    using O = UpdateCheck::Outcome;
    QTest::newRow("available") << UpdateCheck { O::available, u"1.4.0"_qs, u"1.5.0"_qs, QUrl(kPage) }
                               << u"A new version of Tavro is available"_qs
                               << QStringList { u"Not Now"_qs, u"Open Download Page"_qs };
    QTest::newRow("current") << UpdateCheck { O::current, u"1.4.0"_qs, u"1.4.0"_qs, QUrl(kPage) }
                             << u"You're up to date"_qs << QStringList { u"OK"_qs };
    QTest::newRow("failed") << UpdateCheck { O::failed, u"1.4.0"_qs, {}, {} } << u"Couldn't check for updates"_qs
                            << QStringList { u"OK"_qs };
}

void TestAppUpdater::dialogStates()
{
    QFETCH(UpdateCheck, result);
    QFETCH(QString, heading);
    QFETCH(QStringList, buttons);
    QList<QUrl> opened;
    // The opener is passed in, so a chosen page lands in the list and no browser starts.
    UpdateDialog dialog(result, [&](const QUrl &page) { opened.append(page); });
    QCOMPARE(dialog.heading(), heading);
    QStringList shownButtons;
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
        shownButtons.append(button->text());
        QCOMPARE(button->accessibleName(), button->text());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
    // The comparison is ordered: Not Now must be found before Open Download Page.
    QCOMPARE(shownButtons, buttons);
    if (result.outcome == UpdateCheck::Outcome::current)
        QVERIFY(dialog.message().contains(u"1.4.0"_qs));

    // Every text gets just the height its wrapped lines need, and every button its whole label.
    dialog.show();
    // The sizes below are read only once the window is exposed, when its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (BrandLabel *label : { dialog.headingLabel(), dialog.messageLabel() }) {
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
        QVERIFY(dialog.rect().contains(label->geometry()));
    }
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
        QVERIFY2(button->size() == button->sizeHint(), qPrintable(button->text()));
        QVERIFY(dialog.rect().contains(button->geometry()));
    }
    QCOMPARE(QApplication::focusWidget(), dialog.defaultButton());

    // Return takes the default button: the page for a newer version, closing otherwise.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(opened, result.outcome == UpdateCheck::Outcome::available ? QList<QUrl> { QUrl(kPage) } : QList<QUrl>());
    QCOMPARE(
        dialog.result(), result.outcome == UpdateCheck::Outcome::available ? QDialog::Accepted : QDialog::Rejected);

    // Escape closes without opening anything.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), QDialog::Rejected);
    // The same dialog was shown twice and the list was not cleared, so an available result still
    // counts the one page opened by Return.
    QCOMPARE(opened.size(), result.outcome == UpdateCheck::Outcome::available ? 1 : 0);
}

// The application object must exist before a dialog is built, and it outlives the test object. The
// result of qExec() is nonzero when a test fails and becomes the exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestAppUpdater test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppUpdater.moc"
