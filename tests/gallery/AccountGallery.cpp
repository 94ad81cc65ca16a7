// Gallery entries of the sign-in sheets and the legal reader: the sign-in sheet on each step
// (empty, partly typed, waiting for the backend, with an error), the welcome sheet over the setup
// it holds and the Terms of Use opened over it, the different-account sheet with and without its error line, and the
// reader on each page.

#include "Gallery.h"

#include "Features/About/LegalLinks.h"
#include "Features/About/LegalView.h"
#include "Features/Account/CodeBoxes.h"
#include "Features/Account/DifferentAccountSheet.h"
#include "Features/Account/SignInForm.h"
#include "Features/Account/SignInView.h"
#include "Features/Account/WelcomeSignInSheet.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Foundation/PlatformTexts.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/TextLinkButton.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>

using namespace Gallery;

namespace {
// Keeps what a sheet was built on alive as long as the sheet: a child made after the sheet's own
// children, so it goes last.
template <typename T> struct Holder final : QObject
{
    explicit Holder(std::unique_ptr<T> held, QObject *parent)
        : QObject(parent)
        , held(std::move(held))
    { }
    std::unique_ptr<T> held;
};

template <typename T> void keepAlive(std::unique_ptr<T> held, QObject *owner)
{
    new Holder<T>(std::move(held), owner);
}

void waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QString address = u"amy@example.com"_qs;

enum class Step { email, code };
enum class State { empty, partial, busy, error };

QWidget *signInSheet(Step step, State state)
{
    auto backend = std::make_unique<SignedInBackend>();
    AuthClient &auth = backend->signedOut();
    auto *view = new SignInView(auth);
    SignInForm *form = view->form();
    if (step == Step::code) {
        form->emailField()->setText(address);
        form->sendCode();
        waitUntil([&] { return form->isCodeStep() && !auth.isLoading(); });
    }
    QLineEdit *field = step == Step::email ? form->emailField() : form->codeBoxes()->field();
    const QString endpoint = step == Step::email ? u"auth/v1/otp"_qs : u"auth/v1/verify"_qs;
    switch (state) {
    case State::empty:
        break;
    case State::partial:
        field->setText(step == Step::email ? u"amy@exa"_qs : u"384"_qs);
        break;
    case State::busy:
        backend->backend.setDelay(u"auth/v1/otp"_qs, 60000);
        if (step == Step::email) {
            field->setText(address);
            form->sendCode();
        } else {
            form->sendNewCodeButton()->click();
        }
        break;
    case State::error:
        backend->backend.setReply(endpoint, BackendDouble::Reply { step == Step::email ? 422 : 400, "{}" });
        field->setText(step == Step::email ? address : u"384120"_qs);
        if (step == Step::email)
            form->sendCode();
        waitUntil([&] { return auth.lastError().has_value() && !auth.isLoading(); });
        break;
    }
    keepAlive(std::move(backend), view);
    return view;
}

void focusField(QWidget *widget)
{
    auto *view = static_cast<SignInView *>(widget);
    SignInForm *form = view->form();
    focus(form->isCodeStep() ? static_cast<QWidget *>(form->codeBoxes()->field()) : form->emailField());
}

// The setup a first run opens on (signed out, a backend configured) in a window of the main
// window's size in the gallery: what the welcome sheet is presented over.
class FirstRun final : public QWidget
{
public:
    FirstRun()
    {
        auto *view
            = new OnboardingView(app.make(), backend.signedOut(), prompt, app.defaults, app.clock, processes, this);
        view->setGeometry(0, 0, 1100, 720);
        setFixedSize(1100, 720);
    }
    // What stands on the doubles goes before them; a sheet takes the sheets it presented with it.
    ~FirstRun() override
    {
        while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
    }

    // The welcome sheet over the setup, as the main window presents it.
    WelcomeSignInSheet *welcome()
    {
        auto *sheet = new WelcomeSignInSheet(*backend.auth, this);
        sheet->show();
        return sheet;
    }

    AppStateRig app;
    SignedInBackend backend;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
};

QWidget *differentAccount(bool failed)
{
    auto rig = std::make_unique<AppStateRig>();
    AppState &state = rig->make();
    rig->openStore();
    auto guard = std::make_unique<LocalDataGuard>(rig->defaults);
    guard->setPendingEmail(u"bob@example.com"_qs);
    auto *sheet = new DifferentAccountSheet(state, *guard);
    if (failed)
        sheet->errorLine()->setMessage(
            PlatformTexts::Account::couldNotClearHistory.toString() + u"The disk is full."_qs);
    keepAlive(std::move(guard), sheet);
    keepAlive(std::move(rig), sheet);
    return sheet;
}

const Registrar registrar([] {
    const QList<std::pair<QString, State>> states {
        { u"empty"_qs, State::empty },
        { u"partial"_qs, State::partial },
        { u"busy"_qs, State::busy },
        { u"error"_qs, State::error },
    };
    for (const auto &[name, state] : states) {
        add(
            u"signin-email"_qs, name, [state] { return signInSheet(Step::email, state); }, focusField);
        add(
            u"signin-code"_qs, name, [state] { return signInSheet(Step::code, state); }, focusField);
    }
    // The welcome sheet over the setup it holds, and the Terms of Use opened from its links over it.
    add(
        u"welcome-signin"_qs, u"email"_qs, [] { return new FirstRun; },
        [](QWidget *scene) { static_cast<FirstRun *>(scene)->welcome(); });
    add(
        u"welcome-signin"_qs, u"terms"_qs, [] { return new FirstRun; },
        [](QWidget *scene) {
            WelcomeSignInSheet *sheet = static_cast<FirstRun *>(scene)->welcome();
            QApplication::processEvents();
            sheet->form()->legalLinks()->open(LegalPage::terms);
        });
    add(u"different-account"_qs, u"question"_qs, [] { return differentAccount(false); });
    add(u"different-account"_qs, u"error"_qs, [] { return differentAccount(true); });
    add(u"legal"_qs, u"terms"_qs, [] { return new LegalView(LegalPage::terms); });
    add(u"legal"_qs, u"privacy"_qs, [] { return new LegalView(LegalPage::privacy); });
});
} // namespace
