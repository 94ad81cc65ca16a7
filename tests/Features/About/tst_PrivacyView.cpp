/*
 * Opens the privacy page over a test rig and checks that its wording, tiles and colours follow
 * from the settings, the sign-in state and the three answers given for the system. Each test
 * prepares a Page first and opens it afterwards, so that the first build already sees the prepared
 * state. The tables pair combinations of inputs with the sentence expected, and the tests built on
 * them look both at the facts the view works out and at the texts it shows. Other tests change the
 * session, the store or the router under an open view and expect the two to stay in step.
 */
#include "App/AppRouter.h"
#include "Features/About/LegalLinks.h"
#include "Features/About/PrivacyView.h"
#include "Utilities/Brand.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"
#include "support/AccountTabRig.h"

#include <QAccessible>
#include <QTest>

namespace {

// The page over its own rig, with the system's answers given.
struct Page
{
    // Declared before the router and the view: members go in reverse order, so the view is
    // destroyed while the things it was built over still exist.
    AccountTabRig rig;
    AppRouter router;
    // This answer and the two below are read through the lambdas made in open(), so a test may
    // change them later and the next build of the page picks up the new value.
    bool model = true;
    // Empty means that no crash reporter address is known. That is the default, so a test about
    // crash reports has to fill it in.
    std::optional<QString> reporter;
    // In megabytes: 300 is shown as "300 MB".
    qint64 memory = 300;
    std::unique_ptr<PrivacyView> view;

    // Puts the router where a user reading the page would be, on the settings tab with the privacy
    // flag raised, then builds the view. A second call replaces the view, and references returned
    // by earlier calls are dangling from then on.
    PrivacyView &open(AuthClient &auth)
    {
        router.go(AppRouter::Tab::settings);
        router.setShowPrivacy(true);
        // The lambdas hold the address of this Page, so it must stay where it is for as long as
        // the view lives.
        view = std::make_unique<PrivacyView>(router, auth, rig.context(), rig.defaults, nullptr,
            PrivacyView::Sources { [this] { return model; }, [this] { return reporter; }, [this] { return memory; } });
        return *view;
    }
    // Meant to be called before open(): no test here relies on an open view noticing a changed
    // setting.
    void set(const QString &key, bool value) { rig.defaults.setValue(key, value); }
};

} // namespace

class TestPrivacyView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The cloud setting counts only together with a sign-in, and then it wins over a missing
    // model. In the remaining cases the model alone decides: present gives the local promise,
    // missing gives the notice. The mascot is absent just in the cloud rows.
    void headline_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("cloudAccuracy");
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("mascot");
        const QString cloud = u"Cloud accuracy is on."_qs;
        const QString local = u"Audio never leaves your computer."_qs;
        const QString missing = u"Speech recognition isn't installed."_qs;
        QTest::newRow("cloud on, signed in") << true << true << true << cloud << false;
        QTest::newRow("cloud on, signed in, no model") << true << true << false << cloud << false;
        QTest::newRow("cloud on while signed out") << false << true << true << local << true;
        QTest::newRow("cloud off, signed in") << true << false << true << local << true;
        QTest::newRow("model missing") << false << false << false << missing << true;
        // Both rules at once: without a sign-in the cloud setting drops out, and the missing model
        // then decides the title.
        QTest::newRow("cloud on while signed out, model missing") << false << true << false << missing << true;
    }
    void headline()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, cloudAccuracy);
        QFETCH(bool, model);
        QFETCH(QString, title);
        QFETCH(bool, mascot);
        Page page;
        page.model = model;
        page.set(u"cloudAccuracyEnabled"_qs, cloudAccuracy);
        // Only the chosen branch runs, so the rig's account is put into one state and not into
        // both in turn.
        PrivacyView &view = page.open(signedIn ? page.rig.signedIn(u"amy@example.com"_qs) : page.rig.signedOut());
        const PrivacyFacts::Headline headline = view.facts().headline();
        QCOMPARE(headline.title, title);
        QCOMPARE(headline.showsMascot, mascot);
        // Colour and symbol hang on the same choice as the mascot. The missing-model headline
        // therefore still has the forest background and the shield.
        QCOMPARE(headline.background, mascot ? Brand::forest : Brand::orange);
        QCOMPARE(headline.symbol, mascot ? u"checkmark.shield.fill"_qs : u"cloud.fill"_qs);
        QVERIFY(view.texts().contains(title));
        if (title == u"Speech recognition isn't installed.")
            QVERIFY(view.texts().contains(u"Install the package pocketsphinx-en-us to dictate on this computer. "
                                          "Cloud accuracy stays off unless you turn it on."_qs));
    }

    // Each kind of sharing needs its setting and a place to send to: counts need the account
    // service, crash reports need a reporter address. What lacks either is left out of the
    // sentence, so "both without a reporter" reads like counts only. If nothing remains, the
    // service decides between the two "No tracking" texts.
    void sharing_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<bool>("reporter");
        QTest::addColumn<QString>("text");
        const QString none = u"No tracking. Anonymous counts only if you say yes."_qs;
        const QString counts = u"You chose to share anonymous counts. Never your words."_qs;
        const QString crashes = u"You chose to send crash reports. Never your words."_qs;
        QTest::newRow("nothing") << true << false << false << true << none;
        QTest::newRow("counts only") << true << true << false << true << counts;
        QTest::newRow("crash reports only") << true << false << true << true << crashes;
        QTest::newRow("both") << true << true << true << true
                              << u"You chose to share anonymous counts and crash reports. Never your words."_qs;
        QTest::newRow("crash reports without a reporter") << true << false << true << false << none;
        QTest::newRow("both without a reporter") << true << true << true << false << counts;
        // Without an account service the counts stay on this computer: they are not shared, and
        // nothing suggests they could be.
        const QString keptHere = u"No tracking. Anonymous counts stay on this computer."_qs;
        QTest::newRow("nothing without an account service") << false << false << false << true << keptHere;
        QTest::newRow("counts without an account service") << false << true << false << true << keptHere;
        // The reporter does not depend on the account service, so crash reports are the one kind
        // still shared here.
        QTest::newRow("both without an account service") << false << true << true << true << crashes;
    }
    void sharing()
    {
        QFETCH(bool, service);
        QFETCH(bool, counts);
        QFETCH(bool, crash);
        QFETCH(bool, reporter);
        QFETCH(QString, text);
        Page page;
        page.set(u"shareAnonymousCounts"_qs, counts);
        page.set(u"sendCrashReports"_qs, crash);
        if (reporter)
            page.reporter = u"https://crash.example.com/1"_qs;
        // With a service the user is merely signed out, which shows that sharing counts does not
        // take a sign-in.
        PrivacyView &view = page.open(service ? page.rig.signedOut() : page.rig.notConfigured());
        QCOMPARE(view.facts().sharingText(), text);
        QVERIFY(view.texts().contains(text));
    }

    // Tidying goes to the server only when clean-up is on and someone is signed in; if one of the
    // two is missing, the page says that voices are off.
    void voicesTile_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("cleanup");
        QTest::addColumn<bool>("server");
        QTest::newRow("AI clean-up on while signed out") << false << true << false;
        QTest::newRow("AI clean-up on, signed in") << true << true << true;
        QTest::newRow("AI clean-up off, signed in") << true << false << false;
    }
    void voicesTile()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, cleanup);
        QFETCH(bool, server);
        Page page;
        page.set(u"aiCleanupEnabled"_qs, cleanup);
        PrivacyView &view = page.open(signedIn ? page.rig.signedIn(u"amy@example.com"_qs) : page.rig.signedOut());
        const QString off = u"Voices are off, so tidying runs on your computer and nothing leaves it."_qs;
        // Comparing two booleans checks presence and absence in one line. It relies on the voices
        // entry being the first of the details, so reordering them breaks this test.
        QCOMPARE(view.facts().details().first().text == off, !server);
        QCOMPARE(view.texts().contains(off), !server);
    }

    void detailTiles_data()
    {
        QTest::addColumn<std::optional<QString>>("reporter");
        QTest::addColumn<int>("tiles");
        QTest::newRow("no reporter address") << std::optional<QString>() << 5;
        QTest::newRow("a reporter address") << std::optional(u"https://crash.example.com/1"_qs) << 6;
    }
    void detailTiles()
    {
        QFETCH(std::optional<QString>, reporter);
        QFETCH(int, tiles);
        Page page;
        page.reporter = reporter;
        PrivacyView &view = page.open(page.rig.signedOut());
        QCOMPARE(view.detailTitles().size(), tiles);
        // The sixth tile is the one about crash reports, and it exists only when there is an
        // address to send them to.
        QCOMPARE(view.detailTitles().contains(u"Crash reports (only if you opt in)"_qs), tiles == 6);
        // Header, headline and memory, three facts, the detail tiles.
        QCOMPARE(view.findChildren<Tile *>().size(), 2 + 3 + tiles);
        const QStringList texts = view.texts();
        QVERIFY(texts.contains(u"Translation"_qs));
        QVERIFY(std::any_of(
            texts.cbegin(), texts.cend(), [](const QString &text) { return text.contains(u"apertium-eng-spa"); }));
    }

    // With no account service there is nothing to sign in to, and the page says so.
    void noAccountServiceOffersNoSignIn()
    {
        Page page;
        PrivacyView &view = page.open(page.rig.notConfigured());
        const QStringList texts = view.texts();
        QVERIFY(texts.contains(u"Audio never leaves your computer."_qs));
        QVERIFY(texts.contains(u"Cloud accuracy and voices aren't available in this version of Tavro, so nothing you "
                               "say leaves this computer."_qs));
        QVERIFY(texts.contains(u"Runs on your computer when the language's Apertium package, such as "
                               "apertium-eng-spa, is installed. Never audio."_qs));
        // Nor is there a server to keep anything or to send counts to.
        QVERIFY(!view.detailTitles().contains(u"What our server keeps"_qs));
        // Goes through every text and not just known ones, so a new sentence that mentions signing
        // in or a server fails here, and the message quotes it.
        for (const QString &text : texts)
            QVERIFY2(!text.contains(u"sign in"_qs, Qt::CaseInsensitive) && !text.contains(u"signed in"_qs)
                    && !text.contains(u"server"_qs, Qt::CaseInsensitive),
                qPrintable(text));
        // A build with one still says how, and what its server keeps.
        Page served;
        // A second Page with its own rig, so the client with a service shares nothing with the one
        // above.
        PrivacyView &servedView = served.open(served.rig.signedOut());
        QVERIFY(servedView.texts().contains(
            u"Unless you sign in and turn on Cloud accuracy in Settings. You can turn it off any time."_qs));
        QVERIFY(servedView.detailTitles().contains(u"What our server keeps"_qs));
    }

    void memoryAndSessions()
    {
        Page page;
        page.memory = 300;
        AuthClient &auth = page.rig.signedOut();
        PrivacyView &view = page.open(auth);
        QVERIFY(view.texts().contains(u"300 MB"_qs));
        QVERIFY(view.texts().contains(u"0 sessions"_qs));
        // A saved session shows at once; the memory is read again at that build.
        page.memory = 512;
        page.rig.addSessions(1, u"hello"_qs);
        QVERIFY(view.texts().contains(u"1 sessions"_qs));
        QVERIFY(view.texts().contains(u"512 MB"_qs));
        // Added to the one already there: 1 + 1233 = 1234, shown without a thousands separator.
        page.rig.addSessions(1233, u"hello"_qs);
        QVERIFY(view.texts().contains(u"1234 sessions"_qs));
        // A dictation waiting to be saved is not stored yet.
        const auto waiting = std::make_shared<DictationSession>(QUuid::createUuid(), QDateTime::currentDateTime(),
            u"hello"_qs, u"hello"_qs, std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt,
            std::nullopt);
        page.rig.context().insert(waiting);
        // The context counts the unsaved insert as well, 1235, while the page must still say 1234.
        // The page therefore cannot take its number from this call alone.
        QCOMPARE(page.rig.context().fetchCount<DictationSession>(), 1235);
        // Opening again destroys the view that the reference above points to, which is why the
        // last check goes through page.view.
        QVERIFY(page.open(auth).texts().contains(u"1234 sessions"_qs));
        page.rig.context().save();
        QVERIFY(page.view->texts().contains(u"1235 sessions"_qs));
    }

    void signingInRebuilds()
    {
        Page page;
        page.set(u"cloudAccuracyEnabled"_qs, true);
        AuthClient &auth = page.rig.signedIn(u"amy@example.com"_qs);
        PrivacyView &view = page.open(auth);
        QVERIFY(view.facts().cloudTranscription);
        // The cloud setting stays on, so the change in the facts comes from the sign-out alone and
        // has to reach the view without a new open().
        auth.signOut();
        QVERIFY(!view.facts().cloudTranscription);
        QVERIFY(view.texts().contains(u"Audio never leaves your computer."_qs));
    }

    void escapeGoesBack()
    {
        Page page;
        PrivacyView &view = page.open(page.rig.signedOut());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!page.router.showPrivacy());
        QCOMPARE(page.router.tab(), AppRouter::Tab::settings);
        // The back button does the same and nothing else.
        page.router.setShowPrivacy(true);
        QCOMPARE(view.backButton()->text(), u"Settings"_qs);
        QCOMPARE(view.backButton()->symbol(), u"chevron.left"_qs);
        view.backButton()->click();
        QVERIFY(!page.router.showPrivacy());
        QCOMPARE(page.router.tab(), AppRouter::Tab::settings);
    }

    void accessibleNames()
    {
        Page page;
        PrivacyView &view = page.open(page.rig.signedOut());
        for (PillButton *button : view.findChildren<PillButton *>()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            // Null would mean that Qt has no accessible interface for the button. Qt keeps
            // ownership of the interface, so it is not deleted here.
            QVERIFY(face);
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(button->text()));
        }
        QVERIFY(view.findChild<LegalLinks *>());
    }
};

// The test class is declared in this source file, so the moc output has to be included below it
// for the program to link.
QTEST_MAIN(TestPrivacyView)
#include "tst_PrivacyView.moc"
