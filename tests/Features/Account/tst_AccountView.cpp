/*
 * Drives a complete AccountView against an AccountTabRig, which supplies the account store, usage,
 * sign-in client, model context and a clock that the tests move by hand. Each test builds its own
 * rig first and the view after it, so the rig outlives the view that works on its members. Tests
 * then change the rig (a quota set, sessions saved, the keyring released) and read the view's
 * texts and tiles. Quota changes and signing out must show at once, whereas the history's word
 * count and a delayed keyring answer arrive through the event loop and are waited for.
 */
#include "Features/Account/AccountView.h"
#include "Features/Account/AllowanceTile.h"
#include "Features/Account/HistoryWordTotal.h"
#include "Features/Account/SignInView.h"
#include "Foundation/Calendar.h"
#include "Services/Security/KeychainStore.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FigureLabel.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"
#include "support/AccountTabRig.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

namespace {

enum class Client { signedInWithEmail, signedInWithoutEmail, signedOut, notConfigured };

// Puts the rig into the wanted sign-in state and returns the client to hand to the view. The
// switch has no default, so a compiler that checks enum switches can point out a new Client value;
// notConfigured leaves the switch so that every path returns.
AuthClient &client(AccountTabRig &rig, Client kind)
{
    switch (kind) {
    case Client::signedInWithEmail:
        return rig.signedIn(u"amy@example.com"_qs);
    case Client::signedInWithoutEmail:
        return rig.signedInWithoutEmail();
    case Client::signedOut:
        return rig.signedOut();
    case Client::notConfigured:
        break;
    }
    return rig.notConfigured();
}

// Waits for the history's word count to arrive.
bool counted(AccountView &view)
{
    // The total is an empty optional until the first count is in. Waiting here runs the event
    // loop, and after ten seconds without a count the result is false, which fails the caller's
    // QVERIFY.
    return QTest::qWaitFor([&] { return view.wordTotal()->total().has_value(); }, 10000);
}

QString accessibleName(QWidget *widget)
{
    // The interface belongs to Qt's accessibility cache and must not be deleted. Where there is
    // none, the empty string makes the caller's comparison fail instead of crashing the test.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccountView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test. Expected texts such as "1,234,567" and the "MMM yyyy" dates
    // built with QLocale() depend on this default, which would otherwise follow the machine's
    // settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void profile_data()
    {
        QTest::addColumn<Client>("kind");
        QTest::addColumn<QString>("email");
        // An empty optional means that the view has no account button at all, as opposed to a
        // button without text.
        QTest::addColumn<std::optional<QString>>("button");
        QTest::newRow("signed in with an address")
            << Client::signedInWithEmail << u"amy@example.com"_qs << std::optional(u"Sign out"_qs);
        QTest::newRow("signed in without an address")
            << Client::signedInWithoutEmail << u"Everything stays on this computer"_qs << std::optional(u"Sign out"_qs);
        QTest::newRow("signed out") << Client::signedOut << u"Everything stays on this computer"_qs
                                    << std::optional(u"Sign in or sign up"_qs);
        QTest::newRow("backend not configured")
            << Client::notConfigured << u"Everything stays on this computer"_qs << std::optional<QString>();
    }
    void profile()
    {
        QFETCH(Client, kind);
        QFETCH(QString, email);
        QFETCH(std::optional<QString>, button);
        AccountTabRig rig;
        // The name comes with spaces and a line break around it to show that it is trimmed. It has
        // three words, yet the initials stay at two letters: "Amy Rivera Lopez" gives "AR".
        AccountView view(rig.accounts, client(rig, kind), rig.usage, rig.context(), nullptr, rig.backend.clock,
            UserIdentity([] { return u"  Amy Rivera Lopez \n"_qs; }));
        QCOMPARE(view.nameText(), u"Amy Rivera Lopez"_qs);
        QCOMPARE(view.initialsText(), u"AR"_qs);
        QCOMPARE(view.emailText(), email);
        const Calendar calendar = Calendar::current();
        // The expected month is worked out from the record's own creation time, moved to the
        // calendar's time zone before the date is taken. Around the turn of a month the UTC date
        // could name a different month.
        QCOMPARE(view.memberSinceText(),
            QLocale().toString(
                rig.accounts.account()->dateCreated().toTimeZone(calendar.timeZone()).date(), u"MMM yyyy"));
        // Compares presence first, so the checks below only dereference the button where the row
        // expects one.
        QCOMPARE(bool(view.accountButton()), button.has_value());
        if (button) {
            QCOMPARE(view.accountButton()->text(), *button);
            QCOMPARE(accessibleName(view.accountButton()), *button);
            QVERIFY(view.accountButton()->style().fullWidth);
        }
        // With no sessions saved the count still has to finish: "0" is a result, and differs from
        // the placeholder shown while counting.
        QVERIFY(counted(view));
        QCOMPARE(view.wordsInHistoryText(), u"0"_qs);
    }

    void emptyNameAndNoAccountRecord()
    {
        AccountTabRig rig;
        // A store of its own, not the rig's, so the view finds no account record in it. The blank
        // name falls back to "You", and the initial is taken from that fallback.
        AccountStore detached;
        AccountView view(detached, rig.signedOut(), rig.usage, rig.context(), nullptr, rig.backend.clock,
            UserIdentity([] { return u" \t"_qs; }));
        QCOMPARE(view.nameText(), u"You"_qs);
        QCOMPARE(view.initialsText(), u"Y"_qs);
        // Without an account record: this month, and no words this week.
        QCOMPARE(view.memberSinceText(),
            QLocale().toString(rig.backend.clock.now().toTimeZone(Calendar::current().timeZone()).date(), u"MMM yyyy"));
        QCOMPARE(view.allowanceTile()->figure()->text(), u"0 words this week"_qs);
    }

    void wordsInHistory()
    {
        AccountTabRig rig;
        // 1,234,567 words across three sessions, and one empty transcript that adds nothing.
        rig.addSessions(1, QString(u"word "_qs).repeated(1000000));
        // Two words 117,283 times make 234,566, and "end" makes 234,567. With the million words
        // above that is 1,234,567. The comma after "words" must not count as a word.
        rig.addSessions(1, QString(u"two words, "_qs).repeated(117283) + u"end"_qs);
        rig.addSessions(1, QString());
        AccountView view(rig.accounts, rig.signedOut(), rig.usage, rig.context(), nullptr, rig.backend.clock);
        // Read before the event loop has run, so the count cannot have arrived yet and the
        // ellipsis stands in for it.
        QCOMPARE(view.wordsInHistoryText(), u"\u2026"_qs);
        QVERIFY(counted(view));
        QCOMPARE(view.wordsInHistoryText(), u"1,234,567"_qs);

        // Each save counts again; the figure updates when the new count arrives.
        QSignalSpy arrived(view.wordTotal(), &HistoryWordTotal::totalChanged);
        // Two sessions of three words add 6, giving 1,234,573. The spy is attached before the save
        // and the wait follows it, so the new figure is caught when the event loop delivers it.
        rig.addSessions(2, u"three more words"_qs);
        QVERIFY(arrived.wait(10000));
        QCOMPARE(view.wordsInHistoryText(), u"1,234,573"_qs);
    }

    void countSpansBatches()
    {
        AccountTabRig rig;
        // Two full batches and a remainder of seven, so a count that stopped after one batch, or
        // left out the incomplete last one, would give a wrong total.
        rig.addSessions(HistoryWordTotal::batchSize * 2 + 7, u"one two"_qs);
        // Counting starts on construction, with no call to refresh. The spy can still be attached
        // afterwards, because the result arrives only once the event loop runs.
        HistoryWordTotal total(rig.context());
        QSignalSpy arrived(&total, &HistoryWordTotal::totalChanged);
        QVERIFY(arrived.wait(10000));
        QCOMPARE(total.total(), std::optional<qint64>((HistoryWordTotal::batchSize * 2 + 7) * 2));
        // A save while a count is under way drops it: only the later one arrives. Every save
        // counts again (the rig's own may save too), so no more figures arrive than saves.
        QList<std::optional<qint64>> announced;
        // Records the value at the moment of each signal. Reading the total only at the end would
        // hide an outdated figure that was announced first and then replaced.
        connect(&total, &HistoryWordTotal::totalChanged, this, [&] { announced.append(total.total()); });
        QSignalSpy saves(&rig.context(), &ModelContext::didSave);
        // Starts a count and does not wait for it, so the save on the next line falls while it is
        // under way. The count begun here would miss the added word.
        total.refresh();
        rig.addSessions(1, u"three"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), 10000);
        // Leaves time for a superseded count to report after the first figure, which the checks
        // below would then catch.
        QTest::qWait(50);
        // The extra 1 is the single word "three" saved during the count.
        const std::optional<qint64> expected((HistoryWordTotal::batchSize * 2 + 7) * 2 + 1);
        QVERIFY2(announced.size() <= saves.size(),
            qPrintable(u"%1 figures for %2 saves"_qs.arg(announced.size()).arg(saves.size())));
        for (const std::optional<qint64> &figure : std::as_const(announced))
            QCOMPARE(figure, expected);
    }

    void tileChoice_data()
    {
        QTest::addColumn<Client>("kind");
        QTest::addColumn<bool>("hasQuota");
        QTest::addColumn<QString>("figure");
        QTest::newRow("signed in, allowance") << Client::signedInWithEmail << true << u"12,345 cloud words left"_qs;
        QTest::newRow("signed in, none") << Client::signedInWithEmail << false << u"1,200 words this week"_qs;
        QTest::newRow("signed out, allowance") << Client::signedOut << true << u"1,200 words this week"_qs;
        QTest::newRow("signed out, none") << Client::signedOut << false << u"1,200 words this week"_qs;
    }
    void tileChoice()
    {
        QFETCH(Client, kind);
        QFETCH(bool, hasQuota);
        QFETCH(QString, figure);
        AccountTabRig rig;
        // Every row has 1,200 words recorded this week, so the on-device tile has a figure of its
        // own and cannot be mistaken for an empty one.
        rig.accounts.recordWords(1200, rig.backend.clock.now(), Calendar::current());
        if (hasQuota)
            rig.usage.setQuota(CloudQuota { u"words"_qs, 7655, 20000, 12345, u"2026-03-01T00:00:00Z"_qs, false });
        AccountView view(rig.accounts, client(rig, kind), rig.usage, rig.context(), nullptr, rig.backend.clock);
        AllowanceTile *tile = view.allowanceTile();
        QCOMPARE(tile->figure()->text(), figure);
        QCOMPARE(accessibleName(tile->figure()), figure);
        // The expected kind of tile is read from the row's text: of the figures used here, only
        // the cloud one contains "cloud".
        QCOMPARE(tile->isCloud(), figure.contains(u"cloud"));
        if (tile->isCloud()) {
            QVERIFY(tile->caption());
            QVERIFY(tile->caption()->text().startsWith(u"resets "));
            // 7,655 of 20,000 words used is 11.48 of the 30 segments, which rounds to 11.
            QCOMPARE(accessibleName(tile->bar()), u"11 of 30"_qs);
            QCOMPARE(tile->status()->text(), u"On-device dictation is always unlimited."_qs);
        } else {
            QCOMPARE(tile->status()->text(), u"Unlimited dictation."_qs);
        }
    }

    void followsSignInAllowanceAndSignOut()
    {
        AccountTabRig rig;
        AuthClient &auth = rig.signedIn(u"amy@example.com"_qs);
        AccountView view(rig.accounts, auth, rig.usage, rig.context(), nullptr, rig.backend.clock);
        // Signed in, but no allowance is known yet, so the tile starts as the on-device one.
        QVERIFY(!view.allowanceTile()->isCloud());
        // The allowance arrives: the cloud tile at once, used up.
        rig.usage.setQuota(CloudQuota { u"words"_qs, 2500, 2000, 0, std::nullopt, true });
        QVERIFY(view.allowanceTile()->isCloud());
        // The quota above carries no reset time, so there is no caption widget to read.
        QVERIFY(!view.allowanceTile()->caption());
        // 2,500 used of 2,000 would be 37.5 segments; the bar stops at 30.
        QCOMPARE(view.allowanceTile()->bar()->lit(), 30);
        QCOMPARE(view.allowanceTile()->status()->text(), u"Used up for now. Dictation continues on-device."_qs);
        // Sign out, no confirmation: the on-device tile and the signed-out profile at once.
        view.accountButton()->click();
        // No events are processed between the click and these checks, so the sign-out and the
        // view's update both have to happen within the click.
        QVERIFY(!auth.isSignedIn());
        QVERIFY(!view.allowanceTile()->isCloud());
        QCOMPARE(view.emailText(), u"Everything stays on this computer"_qs);
        QCOMPARE(view.accountButton()->text(), u"Sign in or sign up"_qs);
    }

    void aLateKeyringIsNotShownAsSignedOut_data()
    {
        QTest::addColumn<bool>("sessionKept");
        QTest::newRow("a session kept") << true;
        QTest::newRow("none kept") << false;
    }

    // The keyring held past its limit, as one still unlocking after login: the tab neither says
    // everything stays on this computer, nor shows the signed-out tile of this week's words, nor
    // offers a sign-in until it answers, also when an allowance is known already.
    void aLateKeyringIsNotShownAsSignedOut()
    {
        QFETCH(bool, sessionKept);
        AccountTabRig rig;
        rig.accounts.recordWords(1234, rig.backend.clock.now(), Calendar::current());
        // Must come before the client is made, since the hold is what keeps its session from being
        // restored.
        rig.backend.secrets.hold();
        AuthClient &auth = sessionKept ? rig.signedIn(u"amy@example.com"_qs) : rig.signedOut();
        // Moves the clock well past the keyring's time limit, then lets pending events run. The
        // client must still count as restoring, not settle on signed out because the limit has
        // passed.
        rig.backend.clock.advance(KeychainStore::timeout * 2);
        QCoreApplication::processEvents();
        QVERIFY(auth.isRestoring());
        AccountView view(rig.accounts, auth, rig.usage, rig.context(), nullptr, rig.backend.clock);
        // Checking isCloud alone would not do, since the on-device tile answers false as well. The
        // missing status line and the ellipsis set the waiting state apart.
        const auto showsNeitherTile = [&view] {
            const AllowanceTile *tile = view.allowanceTile();
            return !tile->isCloud() && !tile->status() && tile->figure()->text() == u"\u2026"_qs;
        };
        QCOMPARE(view.emailText(), u"\u2026"_qs);
        QVERIFY(!view.accountButton()->isEnabled());
        QVERIFY(showsNeitherTile());
        // An allowance that arrives during the wait must not bring up the cloud tile, because it
        // is still unknown whether anyone is signed in.
        rig.usage.setQuota(CloudQuota { u"words"_qs, 100, 2000, 1900, std::nullopt, false });
        QVERIFY(showsNeitherTile());

        rig.backend.secrets.release();
        QTRY_VERIFY(!auth.isRestoring());
        QVERIFY(view.accountButton()->isEnabled());
        QCOMPARE(view.emailText(), sessionKept ? u"amy@example.com"_qs : u"Everything stays on this computer"_qs);
        QCOMPARE(view.accountButton()->text(), sessionKept ? u"Sign out"_qs : u"Sign in or sign up"_qs);
        // The quota set during the wait now takes effect if a session was kept, giving 1,900 words
        // left; otherwise the 1,234 words recorded this week appear.
        QCOMPARE(view.allowanceTile()->isCloud(), sessionKept);
        QCOMPARE(view.allowanceTile()->figure()->text(),
            sessionKept ? u"1,900 cloud words left"_qs : u"1,234 words this week"_qs);
    }

    void signInPresentsTheSheet()
    {
        AccountTabRig rig;
        QWidget window;
        // The window owns the view and deletes it. Being declared after the rig, the window goes
        // first, while the rig's members still exist.
        auto *view = new AccountView(rig.accounts, rig.signedOut(), rig.usage, rig.context(), &window);
        window.show();
        view->accountButton()->setFocus();
        // Opens the sheet from the keyboard, so the button must react to the space bar as well as
        // to a click.
        QTest::keyClick(view->accountButton(), Qt::Key_Space);
        QVERIFY(view->signInSheet());
        // Over the window it belongs to, inside it.
        QCOMPARE(view->signInSheet()->window(), &window);
        QVERIFY(view->signInSheet()->isVisible());
        // Closing it without signing in leaves the screen as it was.
        view->signInSheet()->reject();
        // Polled, because the sheet may be gone only after the event loop has run, not as soon as
        // reject returns.
        QTRY_VERIFY(!view->signInSheet());
        QCOMPARE(view->accountButton()->text(), u"Sign in or sign up"_qs);
    }

    void quietWeekShowsNoWords()
    {
        AccountTabRig rig;
        rig.accounts.recordWords(500, rig.backend.clock.now(), Calendar::current());
        // Eight days is longer than a week, so whatever weekday the rig's clock starts on, the 500
        // words fall in an earlier week.
        rig.backend.clock.advance(std::chrono::days(8));
        AccountView view(rig.accounts, rig.signedOut(), rig.usage, rig.context(), nullptr, rig.backend.clock);
        QCOMPARE(view.allowanceTile()->figure()->text(), u"0 words this week"_qs);
    }

    void theAddressStaysOnOneLine_data()
    {
        QTest::addColumn<Client>("kind");
        QTest::addColumn<int>("width");
        QTest::newRow("signed out, the window at its least") << Client::signedOut << 960;
        QTest::newRow("signed out") << Client::signedOut << 1200;
        QTest::newRow("an address, the window at its least") << Client::signedInWithEmail << 960;
    }
    // However narrow the tile, the address line (or what stands for it) is one line, cut at its
    // end where it must be, and the whole of it is there for assistive technology.
    void theAddressStaysOnOneLine()
    {
        QFETCH(Client, kind);
        QFETCH(int, width);
        AccountTabRig rig;
        // The address used by client() is short. This longer one is needed to overflow the tile at
        // the narrow width.
        AuthClient &auth = kind == Client::signedInWithEmail
            ? rig.signedIn(u"alexandra.rivera-lopez@example-company.com"_qs)
            : client(rig, kind);
        AccountView view(rig.accounts, auth, rig.usage, rig.context(), nullptr, rig.backend.clock);
        view.resize(width, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        OverlayText *line = nullptr;
        // The view offers no access to the line itself, so it is found among all overlay texts by
        // its content. That content is the full text, even when what is drawn has been cut.
        for (OverlayText *text : view.findChildren<OverlayText *>()) {
            if (text->text() == view.emailText())
                line = text;
        }
        QVERIFY(line);
        const QStringList shown = line->shownLines();
        QCOMPARE(shown.size(), 1);
        // The height must be what a single line needs at this width, with no room kept for a
        // second.
        QCOMPARE(line->height(), line->heightForWidth(line->width()));
        QCOMPARE(accessibleName(line), view.emailText());
        // The ellipsis is demanded only at the least width; at 1200 the text may fit whole.
        if (width == 960)
            QVERIFY2(shown.constFirst().endsWith(u'…'), qPrintable(shown.constFirst()));
    }

    void profileTileWidth()
    {
        AccountTabRig rig;
        AccountView view(rig.accounts, rig.signedOut(), rig.usage, rig.context(), nullptr, rig.backend.clock);
        view.resize(1200, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // For a width of 1200 the unit is 1116 / 5.3, about 210.6. The 274 expected below agrees
        // with 1.3 units, 273.7 rounded.
        QCOMPARE(AccountView::unit(1200), (1200.0 - 84) / 5.3);
        QCOMPARE(view.profileTile()->width(), 274);
        // It fills the height under the allowance tile, less the bottom padding.
        QCOMPARE(view.profileTile()->geometry().top(), AllowanceTile::height + 12);
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the extra
        // 1: 700 - 18 - 1 = 681.
        QCOMPARE(view.profileTile()->geometry().bottom(), 700 - 18 - 1);
    }
};

// Creates a full QApplication, which the widgets need. The .moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAccountView)
#include "tst_AccountView.moc"
