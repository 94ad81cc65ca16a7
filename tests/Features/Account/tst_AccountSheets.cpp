/*
 * Drives the account sheets as a user would, with clicks, keys, window closes and a quit, and
 * checks what is left in the account, the settings and the store. The sign-in tests run over a
 * backend whose keyring can be held, so they can act in the middle of a sign-in. The tests about a
 * different account run over DataRig, which fills a store for one owner, signs another in and
 * shows the sheet. From there the answer travels from the button to the guard, the owner setting
 * and the stored data. Replies arrive through the event loop, so many checks wait for a state
 * before the next step.
 */
#include "App/AppState.h"
#include "Features/Account/AccountSheet.h"
#include "Features/Account/CodeBoxes.h"
#include "Features/Account/DifferentAccountSheet.h"
#include "Features/Account/ShortcutPromptSheet.h"
#include "Features/Account/SignInForm.h"
#include "Features/Account/SignInView.h"
#include "Features/Account/WelcomeSignInSheet.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/TextLinkButton.h"
#include "support/AppStateRig.h"
#include "support/AwaitTask.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"
#include "support/StoreCounts.h"
#include "support/StoreSql.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {
// The setting that names whose data is on this computer. It changes when the sheet is answered and
// stays as it is on a failure or a sign-out.
const QString ownerKey = u"localDataOwner"_qs;
const QString amy = u"amy@example.com"_qs;
// Only the beginning of the message; the reason for the failure follows it.
const QString couldNotClear = u"Couldn't clear this computer's history: "_qs;

// An application state over a store holding three dictations, two dictionary words, the built-in
// voices and one voice of the user's, owned by amy; "Bob@Example.com " has just signed in.
struct DataRig
{
    // The order matters: the owner is written first and the store filled and saved next, so that
    // the sign-in near the end meets data belonging to someone else. The sheet comes last, when
    // the guard already has its question. A store on disk is needed only where a test reaches the
    // file by its path.
    explicit DataRig(bool onDisk = false)
    {
        rig.defaults.setValue(ownerKey, amy);
        AppState &state = rig.make();
        ModelContext &context
            = rig.openStore(onDisk ? ModelConfiguration::onDisk(rig.storePath()) : ModelConfiguration::inMemory());
        state.seedDefaultPersonasIfNeeded();
        // Taking the first match needs at least one built-in voice, so the seeding has to come
        // before it.
        builtIn = context.fetch<Persona>(key(&Persona::isBuiltIn) == true).first();
        own = std::make_shared<Persona>(QUuid::createUuid(), u"Mine"_qs, u"Mine"_qs, u"star"_qs, u"#123456"_qs,
            PersonaTone::friendly, PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(),
            false, 99, rig.clock.now(), rig.clock.now(), std::nullopt);
        context.insert(own);
        for (int i = 0; i < 3; ++i)
            context.insert(
                std::make_shared<DictationSession>(QUuid::createUuid(), rig.clock.now(), u"Hello"_qs, u"Hello"_qs,
                    std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        for (const QString &word : { u"Tavro"_qs, u"Qt"_qs })
            context.insert(std::make_shared<DictionaryEntry>(
                QUuid::createUuid(), word, std::nullopt, std::nullopt, rig.clock.now()));
        // Saved here so that the tests start from stored data and a later hasChanges() speaks only
        // of what the sheet did.
        context.save();
        accounts.attach(context);
        guard.accountSignedIn(u" Bob@Example.com "_qs, accounts);
        sheet = std::make_unique<DifferentAccountSheet>(state, guard);
        sheet->show();
    }

    // Works only once the constructor has opened the store, as the pointer is followed without a
    // check.
    ModelContext &context() { return *rig.state->modelContext(); }
    // Declared first because the accounts use its clock and the guard its settings. It is thus
    // built before them and destroyed after them and the sheet.
    AppStateRig rig;
    AccountStore accounts { AccountStore::Environment { &rig.clock, [] { return Calendar(QTimeZone::utc()); } } };
    LocalDataGuard guard { rig.defaults };
    std::shared_ptr<Persona> builtIn;
    std::shared_ptr<Persona> own;
    std::unique_ptr<DifferentAccountSheet> sheet;
};
} // namespace

// The class has no fields: each test builds its own backend or rig, so a single one can be run by
// name.
class TestAccountSheets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shownSheetIsIdleOnceLaidOut_data();
    void shownSheetIsIdleOnceLaidOut();
    void quitClosesTheWindowUnderASheet_data();
    void quitClosesTheWindowUnderASheet();
    void welcomeSheetCannotBeDismissed();
    void welcomeSheetFollowsTheSignIn();
    void aSignInWalkedAwayFromSignsNoOneIn_data();
    void aSignInWalkedAwayFromSignsNoOneIn();
    void welcomeSheetWaitsForALateKeyring_data();
    void welcomeSheetWaitsForALateKeyring();
    void welcomeSheetTexts();
    void keepStoresTheOwnerLowerCased();
    void startFresh_data();
    void startFresh();
    void failedStartFreshKeepsEverything();
    void signOutClosesWithoutAnOwner();
    void differentAccountKeyboard();
};

namespace {
// The table rows carry this as an int, and the tests cast it back before they choose a sheet.
enum class SheetKind { welcome, shortcutPrompt, differentAccount };

// The layout passes a widget is asked for while it is watched.
class LayoutRequests final : public QObject
{
public:
    // Counting starts with the installation, so passes from the time the widget was made and first
    // shown are not included.
    explicit LayoutRequests(QWidget &widget) { widget.installEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++seen;
        // False lets the event go on to the widget. Swallowing it would stop the very layout
        // passes that are being counted.
        return false;
    }
};
} // namespace

void TestAccountSheets::shownSheetIsIdleOnceLaidOut_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("welcome") << int(SheetKind::welcome);
    QTest::newRow("shortcut prompt") << int(SheetKind::shortcutPrompt);
    QTest::newRow("different account") << int(SheetKind::differentAccount);
}

void TestAccountSheets::shownSheetIsIdleOnceLaidOut()
{
    QFETCH(int, kind);
    // Made, filled and shown without ever being given a size Qt refuses.
    QTest::failOnWarning(QRegularExpression(u"Negative sizes"_qs));
    SignedInBackend backend;
    AppStateRig app;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
    // Two possible owners: DataRig brings a sheet of its own, while the other kinds are made here.
    // The plain pointer below only borrows from whichever is in use.
    std::unique_ptr<DataRig> data;
    std::unique_ptr<AccountSheet> owned;
    AccountSheet *sheet = nullptr;
    switch (SheetKind(kind)) {
    case SheetKind::welcome:
        owned = std::make_unique<WelcomeSignInSheet>(backend.signedOut());
        break;
    case SheetKind::shortcutPrompt:
        prompt.setPendingEmail(amy);
        owned = std::make_unique<ShortcutPromptSheet>(app.make(), prompt, processes);
        break;
    case SheetKind::differentAccount:
        data = std::make_unique<DataRig>();
        sheet = data->sheet.get();
        break;
    }
    // DataRig has shown its sheet already, so only a sheet made here still needs show().
    if (owned) {
        sheet = owned.get();
        sheet->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(sheet));

    // Shown and left alone, the sheet is laid out in a few passes and then asks for no more: each
    // pass costs a turn of the main thread, and a sheet that asks again at every pass keeps a core
    // busy. A turn of the event loop handles the passes asked for before it, so such a sheet asks in
    // every turn; a pass that resizes the window is answered by the window system a turn later,
    // which may ask for one more.
    LayoutRequests requests(*sheet);
    // Clears the count, runs one turn of the event loop and returns how many passes were asked for
    // in it.
    const auto passesInATurn = [&requests] {
        requests.seen = 0;
        QCoreApplication::processEvents();
        return requests.seen;
    };
    // Three quiet turns in a row are required, as one may fall between a resize and its answer.
    // Turns with 2, 1, 0, 1, 0, 0 and 0 passes end the loop after the seventh. A sheet that never
    // rests uses up the 50 turns with the count still below three.
    int quietTurns = 0;
    for (int turn = 0; turn < 50 && quietTurns < 3; ++turn)
        quietTurns = passesInATurn() > 0 ? 0 : quietTurns + 1;
    QVERIFY2(quietTurns == 3, "the sheet keeps asking for layout passes");
    // A sheet collapsed to nothing would be quiet too, so its height is checked as well.
    QVERIFY(sheet->height() > 0);
}

void TestAccountSheets::quitClosesTheWindowUnderASheet_data()
{
    // Called from here, it adds its column and rows to the table of the quit test, so both tests
    // cover the same sheets.
    shownSheetIsIdleOnceLaidOut_data();
}

void TestAccountSheets::quitClosesTheWindowUnderASheet()
{
    QFETCH(int, kind);
    SignedInBackend backend;
    AppStateRig app;
    ShortcutPromptGuard prompt { app.defaults };
    // Set for every kind of sheet, not just the prompt, because the checks at the end expect this
    // address in each row.
    prompt.setPendingEmail(amy);
    FakeRunningProcesses processes;
    // Declared before the sheet, which is its child: the sheet goes first and leaves the parent's
    // list. The other way round, the window would delete it and the unique_ptr would do so again.
    QWidget window;
    window.resize(600, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::unique_ptr<AccountSheet> sheet;
    std::unique_ptr<DataRig> data;
    switch (SheetKind(kind)) {
    case SheetKind::welcome:
        sheet = std::make_unique<WelcomeSignInSheet>(backend.signedOut(), &window);
        break;
    case SheetKind::shortcutPrompt:
        sheet = std::make_unique<ShortcutPromptSheet>(app.make(), prompt, processes, &window);
        break;
    case SheetKind::differentAccount:
        data = std::make_unique<DataRig>();
        // The rig's own sheet has no parent window. It is hidden, and a second one over the same
        // state and guard takes its place on the window.
        data->sheet->hide();
        sheet = std::make_unique<DifferentAccountSheet>(*data->rig.state, data->guard, &window);
        break;
    }
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));

    // Quit, as Ctrl+Q and every Quit entry ask for it; a quit that a window refused would leave
    // the loop running until the guard ends it with another code.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    // The quit above is queued, so it runs once the loop has started. If it is refused, this timer
    // ends the loop after three seconds.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(3000);
    // The exit code tells the two endings apart: 0 for the quit, 7 for the timer.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    QVERIFY(!sheet->isVisible());
    // Quitting is no answer to the sheet: the shortcut prompt is asked again at the next launch.
    QCOMPARE(prompt.pendingEmail(), std::optional(amy));
    // The list may never have been written; a missing one is taken as empty, meaning that no
    // account was asked.
    QVERIFY(!app.defaults.stringListValue(u"shortcutPromptedAccounts"_qs).value_or(QStringList()).contains(amy));
}

void TestAccountSheets::welcomeSheetCannotBeDismissed()
{
    SignedInBackend backend;
    backend.signedOut();
    WelcomeSignInSheet sheet(*backend.auth);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(!sheet.isDismissible());
    QVERIFY(!(sheet.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(sheet.findChildren<SheetCloseButton *>().isEmpty());

    // Escape is sent to the field as well as to the sheet, because the widget with the focus sees
    // the key first and could pass it on differently.
    QTest::keyClick(sheet.form()->emailField(), Qt::Key_Escape);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // close() returns false when the window has refused to close.
    QVERIFY(!sheet.close()); // the window's close button
    // The call a plain QDialog makes for Escape; here it must leave the sheet open too.
    sheet.reject();
    // A dialog hides within the call that ends it; what the refusals left queued runs here.
    QCoreApplication::processEvents();
    QVERIFY(sheet.isVisible());
}

void TestAccountSheets::welcomeSheetFollowsTheSignIn()
{
    SignedInBackend backend;
    backend.signedOut();
    QVERIFY(WelcomeSignInSheet::isWanted(*backend.auth));
    auto sheet = std::make_unique<WelcomeSignInSheet>(*backend.auth);
    sheet->show();
    QTest::keyClicks(sheet->form()->emailField(), amy);
    QTest::keyClick(sheet->form()->emailField(), Qt::Key_Return);
    QTRY_VERIFY(sheet->form()->isCodeStep());
    // The code step can appear while the request is still being finished, so the test waits for it
    // to end before typing the code.
    QTRY_VERIFY(!backend.auth->isLoading());
    // No button is pressed afterwards: the sixth digit itself sends the code.
    QTest::keyClicks(sheet->form()->codeBoxes()->field(), u"123456"_qs);
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(sheet->result(), int(QDialog::Accepted));
    QVERIFY(!WelcomeSignInSheet::isWanted(*backend.auth));

    // A sign-out makes it due again; a new sheet starts over on the e-mail step.
    backend.auth->signOut();
    QVERIFY(WelcomeSignInSheet::isWanted(*backend.auth));
    sheet = std::make_unique<WelcomeSignInSheet>(*backend.auth);
    QVERIFY(!sheet->form()->isCodeStep());
    QCOMPARE(sheet->form()->emailField()->text(), QString());

    // Without a backend it is never due.
    for (const auto &[url, key] :
        { std::pair { QString(), u"anon-key"_qs }, std::pair { backend.backend.baseURL().toString(), QString() } }) {
        // The first pair lacks the address and the second the key; one missing value is enough to
        // leave the client unconfigured.
        AuthClient unconfigured(backend.http, backend.keychain, AuthClient::Configuration { url, key }, backend.clock);
        QVERIFY(!unconfigured.isConfigured());
        QVERIFY(!WelcomeSignInSheet::isWanted(unconfigured));
    }
}

// The close button rows differ by sheet: the welcome sheet has no such button, so it gets the
// window's close instead.
void TestAccountSheets::aSignInWalkedAwayFromSignsNoOneIn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("welcome"); // the welcome sheet, else the Account tab's sign-in sheet
    QTest::newRow("welcome: Use a different email") << u"different email"_qs << true;
    QTest::newRow("welcome: Escape") << u"escape"_qs << true;
    QTest::newRow("welcome: the window's close") << u"close"_qs << true;
    QTest::newRow("sign-in sheet: Escape") << u"escape"_qs << false;
    QTest::newRow("sign-in sheet: its close button") << u"close button"_qs << false;
}

// The code typed while the keyring is slow to store its session ("Checking…"): walked away from,
// the sign-in is called off at once, and the keyring's late answer signs no one in. The welcome
// sheet stays, on its e-mail step and free to send a code.
void TestAccountSheets::aSignInWalkedAwayFromSignsNoOneIn()
{
    QFETCH(QString, how);
    QFETCH(bool, welcome);
    SignedInBackend backend;
    AuthClient &auth = backend.signedOut();
    std::unique_ptr<AccountSheet> sheet;
    // Only the concrete classes offer form(), so it is fetched before the sheet is handed to the
    // base-class pointer.
    SignInForm *form = nullptr;
    if (welcome) {
        auto *made = new WelcomeSignInSheet(auth);
        form = made->form();
        sheet.reset(made);
    } else {
        auto *made = new SignInView(auth);
        form = made->form();
        sheet.reset(made);
    }
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    QTest::keyClicks(form->emailField(), amy);
    QTest::keyClick(form->emailField(), Qt::Key_Return);
    QTRY_VERIFY(form->isCodeStep());
    QTRY_VERIFY(!auth.isLoading());
    // Held only now, after the code was sent, so that the write of the new session is what gets
    // stuck.
    backend.secrets.hold(InMemorySecretStore::Operation::write);
    QTest::keyClicks(form->codeBoxes()->field(), u"123456"_qs);
    // One held write means the code was accepted and just the storing is outstanding, the moment
    // at which the user walks away.
    QTRY_COMPARE(backend.secrets.held(), 1);
    QCOMPARE(form->continueButton()->text(), u"Checking…"_qs);

    // The cast to SignInView holds because "close button" occurs only in a row for that sheet. The
    // last branch is the window's own close.
    if (how == u"different email")
        form->differentEmailButton()->click();
    else if (how == u"escape")
        QTest::keyClick(form->codeBoxes()->field(), Qt::Key_Escape);
    else if (how == u"close button")
        static_cast<SignInView *>(sheet.get())->closeButton()->click();
    else
        sheet->close();
    QCoreApplication::processEvents();
    // Checked without waiting, while the write is still held: calling off must not depend on the
    // keyring's answer.
    QVERIFY(!auth.isVerifying());
    QTRY_VERIFY(!auth.isLoading());
    if (welcome) {
        QVERIFY(sheet->isVisible());
        QVERIFY(!form->isCodeStep());
        QTRY_VERIFY(form->emailButton()->isEnabled());
        // The button has its usual label again and no busy text, so a new code can be asked for.
        QCOMPARE(form->emailButton()->text(), WelcomeSignInSheet::texts().emailButton);
    } else {
        QTRY_VERIFY(!sheet->isVisible());
    }

    backend.secrets.release();
    // Nothing may be left in the store once the late write has gone through; a session remaining
    // there could sign the user in at the next start.
    QTRY_COMPARE(backend.secrets.count(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!auth.isSignedIn());
    // Walking away is the user's choice and is not reported as a failure.
    QCOMPARE(auth.lastError(), std::nullopt);
    if (welcome)
        QVERIFY(sheet->isVisible());
}

void TestAccountSheets::welcomeSheetWaitsForALateKeyring_data()
{
    QTest::addColumn<bool>("sessionKept");
    QTest::addColumn<bool>("shownAtTheAnswer");
    QTest::newRow("a session kept: never shown") << true << false;
    QTest::newRow("none kept: shown at the answer") << false << true;
}

void TestAccountSheets::welcomeSheetWaitsForALateKeyring()
{
    QFETCH(bool, sessionKept);
    QFETCH(bool, shownAtTheAnswer);
    SignedInBackend backend;
    // Held past its limit, as a keyring still unlocking after login.
    backend.secrets.hold();
    AuthClient &auth = sessionKept ? backend.signIn(amy) : backend.signedOut();
    // Moves the rig's clock to twice the limit, so the timeout has passed without the test having
    // to wait for it.
    backend.clock.advance(KeychainStore::timeout * 2);
    QCoreApplication::processEvents();
    QVERIFY(auth.isRestoring());
    // Wanted is not the same as visible: while the session is still being restored the sheet is
    // due, but show() must not bring it up, or a user with a kept session would see it flash by.
    QVERIFY(WelcomeSignInSheet::isWanted(auth));
    WelcomeSignInSheet sheet(auth);
    sheet.show();
    QCoreApplication::processEvents();
    QVERIFY(!sheet.isVisible());

    backend.secrets.release();
    QTRY_VERIFY(!auth.isRestoring());
    QCOMPARE(auth.isSignedIn(), sessionKept);
    // There is no second show(): the sheet remembers the first one and appears by itself when the
    // answer is that no session was kept.
    QCOMPARE(sheet.isVisible(), shownAtTheAnswer);
    if (shownAtTheAnswer)
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
}

void TestAccountSheets::welcomeSheetTexts()
{
    SignedInBackend backend;
    backend.signedOut();
    WelcomeSignInSheet welcome(*backend.auth);
    QCOMPARE(welcome.form()->emailButton()->text(), u"Send code"_qs);
    // The welcome sheet has no note, and the form then returns null, so callers have to check
    // before they use the label.
    QCOMPARE(welcome.form()->noteLabel(), nullptr);
    QCOMPARE(welcome.width(), 460);
    SignInView view(*backend.auth);
    QCOMPARE(view.form()->emailButton()->text(), u"Email me a code"_qs);
    QVERIFY(view.form()->noteLabel());
    QCOMPARE(view.width(), 420);
}

void TestAccountSheets::keepStoresTheOwnerLowerCased()
{
    DataRig data;
    QVERIFY(DifferentAccountSheet::isWanted(data.guard));
    // The address is shown trimmed and in lower case, although the rig signed in with spaces and
    // capitals.
    QCOMPARE(data.sheet->bodyLabel()->text(),
        u"You've signed in as bob@example.com. The history, dictionary and custom voices saved on this computer came "
        "from a different account."_qs);
    // Taken before the click, because keeping may change the owner but not a single stored item.
    const StoreCounts before = StoreCounts::of(data.context());
    QTest::mouseClick(data.sheet->keepButton(), Qt::LeftButton);
    QCOMPARE(data.rig.defaults.stringValue(ownerKey), std::optional(u"bob@example.com"_qs));
    QVERIFY(!DifferentAccountSheet::isWanted(data.guard));
    QVERIFY(!data.sheet->isVisible());
    QCOMPARE(StoreCounts::of(data.context()), before);
    // The same account signing in again is not asked again.
    data.guard.accountSignedIn(u"bob@example.com"_qs, data.accounts);
    QVERIFY(!DifferentAccountSheet::isWanted(data.guard));
}

void TestAccountSheets::startFresh_data()
{
    QTest::addColumn<QString>("active"); // "own", "builtIn" or "none"
    QTest::newRow("own voice active") << u"own"_qs;
    QTest::newRow("built-in voice active") << u"builtIn"_qs;
    QTest::newRow("no voice active") << u"none"_qs;
}

void TestAccountSheets::startFresh()
{
    QFETCH(QString, active);
    DataRig data;
    AppState &state = *data.rig.state;
    // Null stands for no voice, the case named "none" in the table.
    state.chooseVoice(active == u"own" ? data.own : active == u"builtIn" ? data.builtIn : nullptr);
    // Set after the voice and different from clean, so a reset of the mode can be told from a mode
    // left alone.
    state.setSelectedOutputMode(OutputMode::raw);
    // Read from the store and not written as a number, so the test holds when the set of built-in
    // voices changes.
    const qint64 builtIn = StoreCounts::of(data.context()).builtIn;

    QTest::mouseClick(data.sheet->startFreshButton(), Qt::LeftButton);
    // The counts are sessions, dictionary entries, built-in voices and the user's own. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    QCOMPARE(StoreCounts::of(data.context()), (StoreCounts { 0, 0, builtIn, 0 }));
    QVERIFY(!data.context().hasChanges()); // saved
    QCOMPARE(data.rig.defaults.stringValue(ownerKey), std::optional(u"bob@example.com"_qs));
    QVERIFY(!data.sheet->isVisible());
    QCOMPARE(data.sheet->errorLine()->message(), std::nullopt);
    // Deleting the active voice leaves none active and puts the mode back to clean. With a
    // built-in voice or none, nothing in use was deleted, so the voice and the raw mode stay.
    if (active == u"own") {
        QCOMPARE(state.activePersona(), nullptr);
        QCOMPARE(state.selectedOutputMode(), OutputMode::clean);
    } else {
        QCOMPARE(state.activePersona(), active == u"builtIn" ? data.builtIn : nullptr);
        QCOMPARE(state.selectedOutputMode(), OutputMode::raw);
    }
}

void TestAccountSheets::failedStartFreshKeepsEverything()
{
    // On disk, because the test changes a table in the file by its path, behind the back of the
    // open context.
    DataRig data(true);
    const QString path = data.rig.storePath();
    data.rig.state->chooseVoice(data.own);
    const StoreCounts before = StoreCounts::of(data.context());
    // The voices cannot be deleted: the history and the dictionary went first.
    QCOMPARE(runOnStore(path, "ALTER TABLE ZPERSONA RENAME TO ZPERSONA_AWAY"), QString());
    QTest::mouseClick(data.sheet->startFreshButton(), Qt::LeftButton);
    const std::optional<QString> error = data.sheet->errorLine()->message();
    // Being longer than the prefix shows that a reason was added to the message.
    QVERIFY(error && error->startsWith(couldNotClear) && error->size() > couldNotClear.size());
    QVERIFY(data.sheet->isVisible());
    // After a failure both answers must be open again, otherwise a sheet that cannot be dismissed
    // would hold the user.
    QVERIFY(data.sheet->keepButton()->isEnabled() && data.sheet->startFreshButton()->isEnabled());
    // The question is still pending and the owner is still amy, so the data is not handed to the
    // new account half cleared.
    QCOMPARE(data.guard.pendingEmail(), std::optional(u"bob@example.com"_qs));
    QCOMPARE(data.rig.defaults.stringValue(ownerKey), std::optional(amy));
    QCOMPARE(data.rig.state->activePersona(), data.own);
    // The table gets its name back before the counts are compared, since they include the voices.
    QCOMPARE(runOnStore(path, "ALTER TABLE ZPERSONA_AWAY RENAME TO ZPERSONA"), QString());
    QCOMPARE(StoreCounts::of(data.context()), before);

    // A later save writes nothing of the failed clean-up.
    data.context().insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"Later"_qs, std::nullopt, std::nullopt, data.rig.clock.now()));
    // Deletions still waiting in the context would be written by this save along with the new
    // word.
    data.context().save();
    {
        // A second container reads what is really in the file. Its scope ends before the next
        // attempt, so that only one is open by then. Two words and the later one make three
        // entries.
        ModelContainer reopened(tavroSchema(), ModelConfiguration::onDisk(path));
        QCOMPARE(StoreCounts::of(reopened.mainContext()),
            (StoreCounts { before.sessions, before.entries + 1, before.builtIn, before.own }));
    }
    // Trying again works.
    QTest::mouseClick(data.sheet->startFreshButton(), Qt::LeftButton);
    QVERIFY(!data.sheet->isVisible());
    // The word added in between is gone as well: a new attempt clears what is there now, not what
    // was there at the first.
    QCOMPARE(StoreCounts::of(data.context()), (StoreCounts { 0, 0, before.builtIn, 0 }));
}

void TestAccountSheets::signOutClosesWithoutAnOwner()
{
    DataRig data;
    // Signing out withdraws the question without answering it: the sheet closes, amy stays the
    // owner and the three dictations remain.
    data.guard.accountSignedOut();
    QVERIFY(!data.sheet->isVisible());
    QCOMPARE(data.rig.defaults.stringValue(ownerKey), std::optional(amy));
    QCOMPARE(StoreCounts::of(data.context()).sessions, 3);
}

void TestAccountSheets::differentAccountKeyboard()
{
    DataRig data;
    QVERIFY(QTest::qWaitForWindowExposed(data.sheet.get()));
    QVERIFY(!data.sheet->isDismissible());
    QVERIFY(data.sheet->keepButton()->hasFocus());
    // Tab leads from keeping to starting fresh, so the answer that deletes nothing comes first.
    QCOMPARE(data.sheet->keepButton()->nextInFocusChain(), data.sheet->startFreshButton());
    QTest::keyClick(data.sheet.get(), Qt::Key_Escape);
    QVERIFY(!data.sheet->close());
    QVERIFY(data.sheet->isVisible());
    QVERIFY(DifferentAccountSheet::isWanted(data.guard));
    // Return is "Keep what's here", wherever the focus is but on the other button.
    data.sheet->setFocus();
    QTest::keyClick(data.sheet.get(), Qt::Key_Return);
    QVERIFY(!data.sheet->isVisible());
    QCOMPARE(data.rig.defaults.stringValue(ownerKey), std::optional(u"bob@example.com"_qs));
    QCOMPARE(StoreCounts::of(data.context()).sessions, 3);
}

QTEST_MAIN(TestAccountSheets)
#include "tst_AccountSheets.moc"
