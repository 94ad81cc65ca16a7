// Gallery entries of the sign-in sheets and the legal reader: the sign-in sheet on each step
// (empty, partly typed, waiting for the backend, with an error), the welcome sheet and the Terms
// of Use opened over it, the different-account sheet with and without its error line, and the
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
#include "Utilities/Brand.h"
#include "Utilities/Sheet.h"
#include "Utilities/SoftShadow.h"
#include "Utilities/TextLinkButton.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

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

// Windows of their own, each centred over the one before it as a screen with the room for them
// has them (the gallery's own screen is too small to show that), on the desktop's plain grey with
// a margin round them all: what the window manager shows, without its frames. It owns the first
// window, which owns the others.
class OnTheDesktop final : public QWidget
{
public:
    explicit OnTheDesktop(const QList<QWidget *> &windows)
    {
        QRect under;
        for (QWidget *window : windows) {
            QRect place(QPoint(), window->size());
            // A sheet is centred on its window; a window over a sheet (the reader over the welcome
            // sheet) stands from the sheet's middle, so that the sheet it came from shows beside it.
            if (!under.isNull() && m_windows.size() >= 2)
                place.moveTopLeft(QPoint(under.center().x(), under.top() + 40));
            else if (!under.isNull())
                place.moveCenter(under.center());
            m_windows.append({ window, place });
            m_area |= place;
            under = place;
        }
        setFixedSize(m_area.size() + QSize(2 * margin, 2 * margin));
    }
    ~OnTheDesktop() override { delete m_windows.constFirst().window.data(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x8a, 0x8f, 0x96));
        for (const Placed &placed : std::as_const(m_windows)) {
            if (!placed.window)
                continue;
            const QPoint at = placed.place.topLeft() - m_area.topLeft() + QPoint(margin, margin);
            // Where the window manager's frame would set a window apart from the one under it.
            const int reach = 8;
            painter.drawImage(at - QPoint(SoftShadow::margin(reach), SoftShadow::margin(reach) - 4),
                SoftShadow::image(placed.place.size(), 0, reach, 0.35));
            placed.window->render(&painter, at, QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            // Each window under another is behind that one's sheet: dimmed, as the program dims it.
            if (&placed != &m_windows.constLast())
                painter.fillRect(QRect(at, placed.place.size()), Brand::withOpacity(Qt::black, Sheet::dimOpacity));
            painter.setPen(Brand::withOpacity(Brand::ink, 0.25));
            painter.drawRect(QRectF(at, placed.place.size()).adjusted(-0.5, -0.5, 0.5, 0.5));
        }
    }

private:
    struct Placed
    {
        QPointer<QWidget> window;
        QRect place;
    };
    static constexpr int margin = 24;
    QList<Placed> m_windows;
    QRect m_area;
};

// What the setup behind the welcome sheet stands on: a first run, signed out, a backend
// configured. It lives as long as the window.
struct FirstRun final : QObject
{
    AppStateRig app;
    SignedInBackend backend;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
};

// The Terms of Use opened from the welcome sheet's links, over the main window at its setup: the
// reader comes over the sheet, larger than it, as a window of its own.
QWidget *termsOverTheWelcomeSheet()
{
    auto *scene = new FirstRun;
    AuthClient &auth = scene->backend.signedOut();
    auto *window = new OnboardingView(
        scene->app.make(), auth, scene->prompt, scene->app.defaults, scene->app.clock, scene->processes);
    scene->setParent(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(1100, 720);
    window->show();
    auto *sheet = new WelcomeSignInSheet(auth, window);
    sheet->setAttribute(Qt::WA_DontShowOnScreen);
    sheet->show();
    QApplication::processEvents();
    sheet->form()->legalLinks()->open(LegalPage::terms);
    QApplication::processEvents();
    return new OnTheDesktop({ window, sheet, sheet->form()->legalLinks()->sheet() });
}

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
    add(u"welcome-signin"_qs, u"email"_qs, [] {
        auto backend = std::make_unique<SignedInBackend>();
        auto *sheet = new WelcomeSignInSheet(backend->signedOut());
        keepAlive(std::move(backend), sheet);
        return sheet;
    });
    add(u"welcome-signin"_qs, u"terms"_qs, termsOverTheWelcomeSheet);
    add(u"different-account"_qs, u"question"_qs, [] { return differentAccount(false); });
    add(u"different-account"_qs, u"error"_qs, [] { return differentAccount(true); });
    add(u"legal"_qs, u"terms"_qs, [] { return new LegalView(LegalPage::terms); });
    add(u"legal"_qs, u"privacy"_qs, [] { return new LegalView(LegalPage::privacy); });
});
} // namespace
