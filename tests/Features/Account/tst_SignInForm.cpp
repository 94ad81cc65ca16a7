/*
 * Drives the sign-in form and its sheet with simulated keys, clicks and pastes, then checks the
 * widgets, the account client's state and the requests that reached the backend double. The pure
 * helpers for addresses and codes, and the row of six boxes, are tested alone from data tables.
 * The sheet tests mostly build a fresh Rig, go through the e-mail step to the code step and script
 * the double's next reply before the input that triggers it. Requests are counted after the
 * client's busy flag has dropped, since a count taken earlier could miss a duplicate.
 */
#include "Features/About/LegalLinks.h"
#include "Features/Account/AccountSheet.h"
#include "Features/Account/CodeBoxes.h"
#include "Features/Account/SignInCode.h"
#include "Features/Account/SignInForm.h"
#include "Features/Account/SignInView.h"
#include "Utilities/Accessibility.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/Spinner.h"
#include "Utilities/TextLinkButton.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/SignedInBackend.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

namespace {
// These two paths are the keys by which the double counts requests and takes scripted replies and
// delays.
const QString otp = u"auth/v1/otp"_qs;
const QString verifyEndpoint = u"auth/v1/verify"_qs;
const QString amy = u"amy@example.com"_qs;
// The messages are spelled out here in full, so a changed wording in the form fails the tests that
// compare against them.
const QString rejectedAddress = u"That email address wasn't accepted."_qs;
const QString rejectedCode = u"That code didn't work. Check it, or ask for a new one."_qs;
const QString wait = u"Please wait a minute before asking for another code."_qs;
const QString offline = u"Couldn't reach Tavro. Check your internet connection."_qs;

// The sign-in sheet over the real account client and the backend double.
struct Rig
{
    // The backend is put in the signed-out state before the view is built on its client, because a
    // sheet opened while signed in stays open and would not show the closing behaviour tested
    // here. Activating the window lets its fields take the keyboard focus that several tests
    // check.
    Rig()
    {
        backend.signedOut();
        view = std::make_unique<SignInView>(*backend.auth);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
    }

    SignInForm &form() { return *view->form(); }
    QLineEdit *emailField() { return form().emailField(); }
    QLineEdit *codeField() { return form().codeBoxes()->field(); }
    // Counts what has arrived since the double was made or last reset; after a reset the count
    // starts again from zero.
    int requests(const QString &endpoint) const { return int(backend.backend.requests(endpoint).size()); }
    // Lets every request under way have its answer. The client lowers its flag only once no request
    // it started waits for one, and every request a user's action asks for is started by the time
    // the action returns: a second one the action sent is counted at the backend by then.
    void settle() { QTRY_VERIFY(!backend.auth->isLoading()); }
    // Types the address, sends it with Return in the field, and waits for the code step.
    void reachCodeStep(const QString &address = amy)
    {
        // The keys go straight to the field and not to whatever has the focus, so this step does
        // not depend on where the sheet put it.
        QTest::keyClicks(emailField(), address);
        QTest::keyClick(emailField(), Qt::Key_Return);
        QTRY_VERIFY(form().isCodeStep());
        // The code step can appear while the client is still busy, and a code completed in that
        // state would not be sent. Waiting here lets the caller type at once.
        settle();
    }
    // Goes through the clipboard and the platform's paste shortcut, so the field handles the text
    // as a user's paste; setText would take another path. The previous clipboard content is lost.
    void paste(QWidget *field, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keySequence(field, QKeySequence::Paste);
    }

    // Declared before the view because the view holds a reference to this backend's client.
    // Members are destroyed in reverse order, so the view goes first and never outlives the
    // client.
    SignedInBackend backend;
    std::unique_ptr<SignInView> view;
};
} // namespace

// No state is shared between tests: each makes its own widgets and backend as it needs them, so
// requests and replies of one cannot reach the next. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestSignInForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the accessible names queried later come from the
    // application's own accessibility setup.
    void initTestCase() { Accessibility::install(); }
    void looksLikeEmail_data();
    void looksLikeEmail();
    void clean_data();
    void clean();
    void codeBoxes_data();
    void codeBoxes();
    void anAddressGivesOneCodeRequest();
    void pastedCodeVerifiesOnceAndTheSheetCloses();
    void failuresShowTheirText_data();
    void failuresShowTheirText();
    void aWrongCodeKeepsItsDigits();
    void returnIsOneAction();
    void nothingIsSentWhileBusy();
    void fiveDigitsSendNothing();
    void differentEmailKeepsAddressAndError();
    void sheetCloses_data();
    void sheetCloses();
    void keyboardAndNames();
    void addressAndCodeAreNeverLogged();
};

void TestSignInForm::looksLikeEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("passes");
    QTest::newRow("plain") << amy << true;
    QTest::newRow("spaces and line breaks around") << u" \n amy@example.com\t "_qs << true;
    QTest::newRow("no @") << u"amy.example.com"_qs << false;
    QTest::newRow("no dot after @") << u"amy@example"_qs << false;
    QTest::newRow("dot only before @") << u"amy.b@example"_qs << false;
    QTest::newRow("three pieces") << u"amy@ex@ample.com"_qs << false;
    QTest::newRow("@@ side by side") << u"amy@@example.com"_qs << true;
    QTest::newRow("leading @") << u"@amy@example.com"_qs << true;
    QTest::newRow("trailing @") << u"amy@example.com@"_qs << true;
    QTest::newRow("dot right after @") << u"amy@.com"_qs << true;
    QTest::newRow("trailing dot") << u"amy@example."_qs << true;
    QTest::newRow("space inside") << u"amy smith@example.com"_qs << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("only @") << u"@"_qs << false;
}

void TestSignInForm::looksLikeEmail()
{
    QFETCH(QString, email);
    QFETCH(bool, passes);
    QCOMPARE(SignInForm::looksLikeEmail(email), passes);
}

void TestSignInForm::clean_data()
{
    // Decimal digits of any script tested here come out as ASCII, other characters are dropped,
    // and the result stops at six digits. A short input gives a short code, not an error.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::newRow("six digits") << u"123456"_qs << u"123456"_qs;
    QTest::newRow("space") << u"123 456"_qs << u"123456"_qs;
    QTest::newRow("dash") << u"123-456"_qs << u"123456"_qs;
    QTest::newRow("more than six") << u"12345678"_qs << u"123456"_qs;
    QTest::newRow("letters between") << u"a1b2c3d4e5f6g7"_qs << u"123456"_qs;
    QTest::newRow("fewer") << u"12 3"_qs << u"123"_qs;
    QTest::newRow("empty") << QString() << QString();
    // Fractions, circled numbers, superscripts and Roman numerals have a numeric value but are not
    // decimal digits, so they must vanish: "12½3456" keeps 1, 2, 3, 4, 5, 6, while "1²3456" is
    // left with five digits.
    QTest::newRow("half") << u"12½3456"_qs << u"123456"_qs;
    QTest::newRow("circled three") << u"12③456"_qs << u"12456"_qs;
    QTest::newRow("superscript two") << u"1²3456"_qs << u"13456"_qs;
    QTest::newRow("roman numeral") << u"Ⅻ123456"_qs << u"123456"_qs;
    QTest::newRow("Arabic-Indic") << u"١٢٣٤٥٦"_qs << u"123456"_qs;
    QTest::newRow("Devanagari and full width") << u"१२३１２３"_qs << u"123123"_qs;
    // These digits take two UTF-16 units each, so reading one QChar at a time would miss them. The
    // following rows mix them with one-unit digits to catch a position that advances by the wrong
    // amount.
    QTest::newRow("outside the basic plane") << u"\U0001D7CF\U0001D7D0 3456"_qs << u"123456"_qs;
    QTest::newRow("beyond the basic plane, then Devanagari") << u"\U0001D7DA\u0967"_qs << u"21"_qs;
    QTest::newRow("beyond the basic plane, then Bengali") << u"\U0001D7DA\u09EB"_qs << u"25"_qs;
    QTest::newRow("beyond the basic plane, then ASCII") << u"\U0001D7DA7\U0001D7DA"_qs << u"272"_qs;
    // Six digits from six different blocks, read in order: 4, then mathematical 2, Arabic-Indic 1,
    // full-width 9, Osmanya 3 and Devanagari 1.
    QTest::newRow("every script in order") << u"4\U0001D7DA\u0661\uFF19\U000104A3\u0967"_qs << u"421931"_qs;
    // The 1 is followed by a variation selector and the enclosing keycap mark, which make it one
    // symbol. The whole symbol goes, the plain 1 inside it included, leaving 23456.
    QTest::newRow("keycap is not a digit") << u"1\uFE0F\u20E323456"_qs << u"23456"_qs;
    QTest::newRow("line breaks") << u"\n123\n456\n"_qs << u"123456"_qs;
}

void TestSignInForm::clean()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(SignInCode::clean(text), code);
}

void TestSignInForm::codeBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("focused");
    // Without a value the ring follows the field's focus; true or false overrides the focus in
    // either direction, as the last two rows show.
    QTest::addColumn<std::optional<bool>>("highlight");
    QTest::addColumn<QString>("shown"); // what the six boxes show, "_" for empty
    // The ring marks the box the next digit goes into, and stays on the last box when the row is
    // full: three digits give 3, six digits give 5 and not 6.
    QTest::addColumn<int>("ring"); // -1: none
    const std::optional<bool> none;
    QTest::newRow("empty, focused") << QString() << true << none << u"______"_qs << 0;
    QTest::newRow("empty, not focused") << QString() << false << none << u"______"_qs << -1;
    QTest::newRow("three, focused") << u"123"_qs << true << none << u"123___"_qs << 3;
    QTest::newRow("six, focused") << u"123456"_qs << true << none << u"123456"_qs << 5;
    QTest::newRow("mixed text") << u"1-2 a3"_qs << true << none << u"123___"_qs << 3;
    QTest::newRow("eight digits") << u"12345678"_qs << true << none << u"123456"_qs << 5;
    QTest::newRow("highlight on, no focus") << u"12"_qs << false << std::optional(true) << u"12____"_qs << 2;
    QTest::newRow("highlight off, focused") << u"12"_qs << true << std::optional(false) << u"12____"_qs << -1;
}

void TestSignInForm::codeBoxes()
{
    QFETCH(QString, text);
    QFETCH(bool, focused);
    QFETCH(std::optional<bool>, highlight);
    QFETCH(QString, shown);
    QFETCH(int, ring);
    QWidget window;
    // The window is the parent and deletes both widgets, so the raw pointers stay valid until the
    // end of the test.
    auto *boxes = new CodeBoxes(highlight, &window);
    auto *other = new QLineEdit(&window);
    boxes->setGeometry(0, 0, 400, 64);
    other->setGeometry(0, 80, 100, 20);
    window.show();
    // A widget gets real keyboard focus only in an active window, so the focus check below would
    // fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (focused ? static_cast<QWidget *>(boxes->field()) : other)->setFocus();
    QTRY_COMPARE(boxes->field()->hasFocus(), focused);
    boxes->field()->setText(text);
    QCOMPARE(boxes->field()->text(), text); // the row never rewrites the field
    QString drawn;
    // An empty box is drawn as "_", so "123___" also tells which boxes are empty, not just which
    // digits are there.
    for (int i = 0; i < 6; ++i)
        drawn += boxes->digit(i).isEmpty() ? u"_"_qs : boxes->digit(i);
    QCOMPARE(drawn, shown);
    QCOMPARE(boxes->activeIndex(), ring < 0 ? std::nullopt : std::optional(ring));

    // The field behind the boxes draws nothing of itself, its caret included: drawn alone on
    // white, it leaves the white as it was.
    QImage field(boxes->field()->size(), QImage::Format_ARGB32_Premultiplied);
    // Only children are drawn below, without the widget's window background, so the image needs a
    // known fill first; otherwise the comparison would read uninitialised pixels.
    field.fill(Qt::white);
    boxes->field()->render(&field, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage blank(field.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    QCOMPARE(field, blank);

    // A click in the gap between two boxes focuses the field.
    other->setFocus();
    // The click below is sent to the field directly and would arrive wherever it lay. This check
    // is what shows that the field covers the whole row, gaps included.
    QCOMPARE(boxes->field()->geometry(), boxes->rect());
    // 400 / 6 is 66 in integer arithmetic, so the click lands at x 67, and y 32 is half the row's
    // height of 64.
    QTest::mouseClick(boxes->field(), Qt::LeftButton, {}, QPoint(400 / 6 + 1, 32));
    QVERIFY(boxes->field()->hasFocus());
}

void TestSignInForm::anAddressGivesOneCodeRequest()
{
    Rig rig;
    // With no address typed the button is off; it turns on as soon as the text passes for an
    // address, surrounding spaces allowed.
    QVERIFY(!rig.form().emailButton()->isEnabled());
    QTest::keyClicks(rig.emailField(), u"  Amy@Example.com "_qs);
    QVERIFY(rig.form().emailButton()->isEnabled());
    QTest::mouseClick(rig.form().emailButton(), Qt::LeftButton);
    QTRY_VERIFY(rig.form().isCodeStep());
    rig.settle();
    QCOMPARE(rig.requests(otp), 1);
    // Sent trimmed, not lower-cased.
    QCOMPARE(rig.backend.backend.requests(otp).first().json().value(u"email"_qs).toString(), u"Amy@Example.com"_qs);
    QCOMPARE(rig.form().codeExplanation()->text(),
        u"We sent a 6-digit code to Amy@Example.com. It can take a minute to arrive."_qs);
    // The user can type the code without clicking: the step change moves the focus into the empty
    // field, with the ring on the first box.
    QVERIFY(rig.codeField()->hasFocus());
    QCOMPARE(rig.codeField()->text(), QString());
    QCOMPARE(rig.form().codeBoxes()->activeIndex(), std::optional(0));
}

void TestSignInForm::pastedCodeVerifiesOnceAndTheSheetCloses()
{
    Rig rig;
    rig.reachCodeStep();
    // The pasted dash is removed in the field itself, and the sixth digit starts the verification,
    // with no Return or click.
    rig.paste(rig.codeField(), u"123-456"_qs);
    QCOMPARE(rig.codeField()->text(), u"123456"_qs);
    QTRY_VERIFY(!rig.view->isVisible());
    QCOMPARE(rig.view->result(), int(QDialog::Accepted));
    QVERIFY(rig.backend.auth->isSignedIn());
    // The sheet closes on success, which may come before the client is done; a second verification
    // would only be counted reliably after this.
    rig.settle();
    QCOMPARE(rig.requests(verifyEndpoint), 1);
    const QJsonObject body = rig.backend.backend.requests(verifyEndpoint).first().json();
    QCOMPARE(body.value(u"token"_qs).toString(), u"123456"_qs);
    QCOMPARE(body.value(u"email"_qs).toString(), amy);
    // The form itself stays on the code step; only its sheet went.
    QVERIFY(rig.form().isCodeStep());
}

void TestSignInForm::failuresShowTheirText_data()
{
    QTest::addColumn<bool>("verifying");
    QTest::addColumn<int>("status"); // 0: no answer in time
    QTest::addColumn<QString>("error");
    // Gives eight rows, four per step. A refusal with 400 or 422 has its own text in each step,
    // while 429 and a time-out read the same in both.
    for (const bool verifying : { false, true }) {
        const char *name = verifying ? "verify" : "request";
        QTest::addRow("%s 400", name) << verifying << 400 << (verifying ? rejectedCode : rejectedAddress);
        QTest::addRow("%s 422", name) << verifying << 422 << (verifying ? rejectedCode : rejectedAddress);
        QTest::addRow("%s 429", name) << verifying << 429 << wait;
        QTest::addRow("%s time-out", name) << verifying << 0 << offline;
    }
}

void TestSignInForm::failuresShowTheirText()
{
    QFETCH(bool, verifying);
    QFETCH(int, status);
    QFETCH(QString, error);
    Rig rig;
    // Shortens the client's time-out so that the time-out rows end quickly. The cap also covers
    // the code request that reachCodeStep makes, which is answered without a delay.
    rig.backend.manager.timeoutCapMs = 400;
    const QString endpoint = verifying ? verifyEndpoint : otp;
    // Status 0 stands for a reply that would succeed but comes after 2000 ms, well beyond the 400
    // ms cap, so the client gives up first.
    const BackendDouble::Reply reply = status ? BackendDouble::Reply { status, "{}", "application/json", 0 }
                                              : BackendDouble::Reply { 200, "{}", "application/json", 2000 };
    if (verifying) {
        rig.reachCodeStep();
        rig.backend.backend.setReply(endpoint, reply);
        QTest::keyClicks(rig.codeField(), u"123456"_qs);
    } else {
        // The reply has to be in place before Return, because the request starts while the key is
        // being handled.
        rig.backend.backend.setReply(endpoint, reply);
        QTest::keyClicks(rig.emailField(), amy);
        QTest::keyClick(rig.emailField(), Qt::Key_Return);
    }
    QTRY_COMPARE(rig.form().errorLine()->message(), std::optional(error));
    rig.settle();
    // A failure is not retried on its own: the one request the user caused is the only one.
    QCOMPARE(rig.requests(endpoint), 1);
    // The step does not change on failure: a refused address stays on the e-mail step, a refused
    // code on the code step, and the address is kept in both.
    QCOMPARE(rig.form().isCodeStep(), verifying);
    QVERIFY(rig.view->isVisible());
    QVERIFY(!rig.backend.auth->isSignedIn());
    QCOMPARE(rig.emailField()->text(), amy);
}

void TestSignInForm::aWrongCodeKeepsItsDigits()
{
    Rig rig;
    rig.reachCodeStep();
    rig.backend.backend.setReply(verifyEndpoint, BackendDouble::Reply { 400, "{}", "application/json", 0 });
    QTest::keyClicks(rig.codeField(), u"654321"_qs);
    QTRY_COMPARE(rig.form().errorLine()->message(), std::optional(rejectedCode));
    rig.settle();
    QCOMPARE(rig.codeField()->text(), u"654321"_qs);
    QCOMPARE(rig.form().codeBoxes()->digit(5), u"1"_qs);
    // The rejected code is still complete, so the user may send it again without retyping.
    QVERIFY(rig.form().continueButton()->isEnabled());

    // Changing one digit verifies again once the sixth is back, this time successfully.
    rig.backend.backend.reset();
    // Leaves 65432, which turns Continue off; the 7 then makes 654327. The reset before this
    // cleared both the scripted 400 and the earlier request, so the count below starts from zero
    // and the next code succeeds.
    QTest::keyClick(rig.codeField(), Qt::Key_Backspace);
    QVERIFY(!rig.form().continueButton()->isEnabled());
    // Five digits start no request: one would be under way as the key returns.
    QVERIFY(!rig.backend.auth->isLoading());
    QCOMPARE(rig.requests(verifyEndpoint), 0);
    QTest::keyClick(rig.codeField(), Qt::Key_7);
    QTRY_VERIFY(rig.backend.auth->isSignedIn());
    QCOMPARE(rig.backend.backend.requests(verifyEndpoint).first().json().value(u"token"_qs).toString(), u"654327"_qs);
}

void TestSignInForm::returnIsOneAction()
{
    Rig rig;
    // Return in the field, with the default button enabled beside it: one request.
    QTest::keyClicks(rig.emailField(), amy);
    QVERIFY(rig.form().emailButton()->isEnabled());
    QTest::keyClick(rig.emailField(), Qt::Key_Return);
    QTRY_VERIFY(rig.form().isCodeStep());
    rig.settle();
    QCOMPARE(rig.requests(otp), 1);

    // Return on the sheet itself runs the step's default action: Continue, which needs six digits.
    QTest::keyClicks(rig.codeField(), u"12345"_qs);
    // Return is tried in the field and then on the sheet, since the two could reach the action by
    // different routes; with five digits neither may send anything.
    QTest::keyClick(rig.codeField(), Qt::Key_Return);
    QTest::keyClick(rig.view.get(), Qt::Key_Return);
    QVERIFY(!rig.backend.auth->isLoading());
    QCOMPARE(rig.requests(verifyEndpoint), 0);

    // The sixth digit verifies; Return right after it adds nothing.
    rig.backend.backend.setReply(verifyEndpoint, BackendDouble::Reply { 400, "{}", "application/json", 300 });
    // The 300 ms delay set above keeps this verification under way while Return and the click
    // arrive, so both meet a busy form.
    QTest::keyClick(rig.codeField(), Qt::Key_6);
    QTest::keyClick(rig.codeField(), Qt::Key_Return);
    QTest::mouseClick(rig.form().continueButton(), Qt::LeftButton);
    rig.settle();
    QCOMPARE(rig.requests(verifyEndpoint), 1);

    // Return in the field with the busy flag down verifies the code again, once.
    QTest::keyClick(rig.codeField(), Qt::Key_Return);
    rig.settle();
    // One from the sixth digit and one from this Return. An unchanged code can thus be sent again,
    // but only on the user's action.
    QCOMPARE(rig.requests(verifyEndpoint), 2);
}

void TestSignInForm::nothingIsSentWhileBusy()
{
    Rig rig;
    // Holds the request open for 600 ms, long enough to try the other ways of sending while it
    // runs. The delay still applies to the new code asked for later in the test.
    rig.backend.backend.setDelay(otp, 600);
    QTest::keyClicks(rig.emailField(), amy);
    QTest::mouseClick(rig.form().emailButton(), Qt::LeftButton);
    // Checked without waiting: the flag must already be up when the click returns, or a fast
    // second click could slip through.
    QVERIFY(rig.backend.auth->isLoading());
    QVERIFY(!rig.form().emailButton()->isEnabled());
    QCOMPARE(rig.form().emailButton()->text(), u"Sending…"_qs);
    QVERIFY(rig.form().busySpinner()->isVisible());
    QTest::keyClick(rig.emailField(), Qt::Key_Return);
    QTest::keyClick(rig.view.get(), Qt::Key_Return);
    QTest::mouseClick(rig.form().emailButton(), Qt::LeftButton);
    // Calling the method directly passes by the disabled button, so this shows that the method
    // itself refuses to send while busy.
    rig.form().sendCode();
    QTRY_VERIFY(rig.form().isCodeStep());
    rig.settle();
    QCOMPARE(rig.requests(otp), 1);
    QCOMPARE(rig.form().continueButton()->text(), u"Continue"_qs);
    QVERIFY(!rig.form().busySpinner()->isVisible());

    // "Send a new code" while a new code is on its way sends nothing more; the busy flag shows
    // on Continue meanwhile.
    QTest::mouseClick(rig.form().sendNewCodeButton(), Qt::LeftButton);
    QVERIFY(rig.backend.auth->isLoading());
    QCOMPARE(rig.form().continueButton()->text(), u"Checking…"_qs);
    QTest::mouseClick(rig.form().sendNewCodeButton(), Qt::LeftButton);
    // The link stays on the code step and can be pressed by mouse or keyboard, so both are tried
    // while the request runs.
    rig.form().sendNewCodeButton()->setFocus();
    QTest::keyClick(rig.form().sendNewCodeButton(), Qt::Key_Return);
    QTest::keyClick(rig.codeField(), Qt::Key_Return);
    rig.settle();
    // The first code and one new code; the repeated click and the two Returns added none.
    QCOMPARE(rig.requests(otp), 2);
    // A new code empties the boxes and puts the focus back in them.
    QVERIFY(rig.form().isCodeStep());
    QVERIFY(rig.codeField()->hasFocus());
}

void TestSignInForm::fiveDigitsSendNothing()
{
    Rig rig;
    rig.reachCodeStep();
    QTest::keyClicks(rig.codeField(), u"12345"_qs);
    QVERIFY(!rig.form().continueButton()->isEnabled());
    // Continue is off, but the method can still be called, so it has to check the number of digits
    // too.
    rig.form().verify();
    QVERIFY(!rig.backend.auth->isLoading());
    QCOMPARE(rig.requests(verifyEndpoint), 0);
    // A seventh typed digit is dropped.
    QTest::keyClicks(rig.codeField(), u"67"_qs);
    QCOMPARE(rig.codeField()->text(), u"123456"_qs);
    QTRY_VERIFY(rig.backend.auth->isSignedIn());
}

void TestSignInForm::differentEmailKeepsAddressAndError()
{
    Rig rig;
    rig.reachCodeStep();
    rig.backend.backend.setReply(verifyEndpoint, BackendDouble::Reply { 422, "{}", "application/json", 0 });
    QTest::keyClicks(rig.codeField(), u"111111"_qs);
    QTRY_COMPARE(rig.form().errorLine()->message(), std::optional(rejectedCode));
    rig.settle();
    QTest::mouseClick(rig.form().differentEmailButton(), Qt::LeftButton);
    QVERIFY(!rig.form().isCodeStep());
    QCOMPARE(rig.emailField()->text(), amy);
    QVERIFY(rig.emailField()->hasFocus());
    // Going back keeps the message, so the user still sees why the code failed, but the code
    // itself is cleared because it belonged to the earlier request.
    QCOMPARE(rig.form().errorLine()->message(), std::optional(rejectedCode));
    QCOMPARE(rig.codeField()->text(), QString());
}

void TestSignInForm::sheetCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << u"button"_qs;
    QTest::newRow("Escape") << u"escape"_qs;
    QTest::newRow("sign-in elsewhere") << u"signIn"_qs;
}

void TestSignInForm::sheetCloses()
{
    QFETCH(QString, how);
    Rig rig;
    if (how == u"button")
        QTest::mouseClick(rig.view->closeButton(), Qt::LeftButton, {}, QPoint(14, 14));
    else if (how == u"escape")
        QTest::keyClick(rig.emailField(), Qt::Key_Escape);
    else
        QVERIFY(awaitTask(rig.backend.auth->verifyCode(amy, u"123456"_qs)));
    QTRY_VERIFY(!rig.view->isVisible());
    // Signing in by another route counts as accepted, just as a code typed in the form does;
    // closing by hand is a rejection.
    QCOMPARE(rig.view->result(), how == u"signIn" ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

void TestSignInForm::keyboardAndNames()
{
    // Opened while signed in, the sheet stays; a sign-out elsewhere leaves it open too.
    SignedInBackend backend;
    // Rig is not used here because it starts signed out, and this sheet has to open over a client
    // that is already signed in.
    backend.signIn(amy);
    QVERIFY(backend.auth->isSignedIn());
    SignInView view(*backend.auth);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // The sheet hears of the sign-out as it happens, before signOut returns.
    backend.auth->signOut();
    // Checked directly and not with a retry, since the sheet has had its notice by now; a sheet
    // that closed on any change of account would be hidden here.
    QVERIFY(!backend.auth->isSignedIn());
    QVERIFY(view.isVisible());

    QVERIFY(view.isDismissible());
    QCOMPARE(view.closeButton()->accessibleName(), u"Close"_qs);
    QCOMPARE(QAccessible::queryAccessibleInterface(view.closeButton())->text(QAccessible::Name), u"Close"_qs);
    QCOMPARE(view.form()->codeBoxes()->field()->accessibleName(), u"6-digit sign-in code"_qs);
    QVERIFY(view.form()->emailField()->hasFocus());

    // Tab order of the e-mail step: field, button (once enabled), the two legal links, close.
    QTest::keyClicks(view.form()->emailField(), amy);
    QList<QWidget *> order;
    QWidget *w = view.form()->emailField();
    // Five steps from the field must end on the field again, which proves that the order is a
    // closed ring with no extra stop.
    for (int i = 0; i < 5; ++i) {
        w = w->nextInFocusChain();
        // The focus chain also holds widgets Tab would pass over: hidden ones of the other step,
        // disabled buttons and those without a tab policy. They are skipped here as Tab skips
        // them.
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
            w = w->nextInFocusChain();
        order << w;
    }
    const QList<QWidget *> expected { view.form()->emailButton(), view.form()->legalLinks()->button(LegalPage::terms),
        view.form()->legalLinks()->button(LegalPage::privacy), view.closeButton(), view.form()->emailField() };
    QCOMPARE(order, expected);

    // The code step: boxes, Continue (while it has six digits), the two links.
    QTest::keyClick(view.form()->emailField(), Qt::Key_Return);
    QTRY_VERIFY(view.form()->isCodeStep());
    QTRY_VERIFY(!backend.auth->isLoading());
    const QList<QWidget *> codeOrder { view.form()->continueButton(), view.form()->sendNewCodeButton(),
        view.form()->differentEmailButton(), view.closeButton() };
    // The code must be refused for this walk. An accepted one would close the sheet, and with no
    // control visible the skipping loop would never end.
    backend.backend.setReply(verifyEndpoint, BackendDouble::Reply { 400, "{}", "application/json", 0 });
    QTest::keyClicks(view.form()->codeBoxes()->field(), u"123456"_qs);
    // The sixth key has already raised the flag when this runs, so the wait cannot pass before the
    // request has begun.
    QTRY_VERIFY(!backend.auth->isLoading());
    w = view.form()->codeBoxes()->field();
    QList<QWidget *> seen;
    for (int i = 0; i < 4; ++i) {
        w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
            w = w->nextInFocusChain();
        seen << w;
    }
    QCOMPARE(seen, codeOrder);

    // The boxes are no elements of their own: the row holds the field and nothing else.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view.form()->codeBoxes());
    // A screen reader then meets one named field in place of six unnamed boxes.
    QCOMPARE(row->childCount(), 1);
    QCOMPARE(row->child(0)->text(QAccessible::Name), u"6-digit sign-in code"_qs);
}

void TestSignInForm::addressAndCodeAreNeverLogged()
{
    // Made before the rig, so it also captures what is logged while the client and sheet are set
    // up.
    LogCapture log;
    Rig rig;
    rig.backend.backend.setReply(verifyEndpoint, BackendDouble::Reply { 400, "{}", "application/json", 0 });
    // The address and code are unusual enough not to turn up in a log line by chance.
    rig.reachCodeStep(u"secret.person@example.org"_qs);
    QTest::keyClicks(rig.codeField(), u"918273"_qs);
    QTRY_VERIFY(rig.form().errorLine()->message().has_value());
    rig.settle();
    // Without this check an empty capture would pass, because the loop below would have nothing to
    // look at.
    QVERIFY(!log.lines().isEmpty()); // the client does log its outcomes
    for (const QString &line : log.lines()) {
        // Looks for the part before the @ alone, so a line that hid or cut the domain would still
        // fail.
        QVERIFY2(!line.contains(u"secret.person"_qs), qPrintable(line));
        QVERIFY2(!line.contains(u"918273"_qs), qPrintable(line));
    }
}

// Supplies main with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for the test class, which is declared in a source file and not a header.
QTEST_MAIN(TestSignInForm)
#include "tst_SignInForm.moc"
