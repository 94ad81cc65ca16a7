/*
 * Keeps the sheet's visibility in step with the account client. A request to show it is held while
 * the client is still restoring its session, then honoured or dropped when that ends. A change to
 * signed in accepts the sheet, while submitting and cancelling are handed to the form.
 */
#include "Features/Account/WelcomeSignInSheet.h"

#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

SignInForm::Texts WelcomeSignInSheet::texts()
{
    SignInForm::Texts texts;
    texts.emailTitle = QStringLiteral("Welcome to Tavro");
    texts.emailIntro = QStringLiteral("Enter your email and we'll send you a 6-digit code, no password needed. Type "
                                      "it in and you're in. If you're new, that creates your account.");
    texts.emailButton = QStringLiteral("Send code");
    // Fields not set here keep the form's defaults; this one is emptied so that no note is passed
    // on.
    texts.optionalNote.reset();
    return texts;
}

bool WelcomeSignInSheet::isWanted(const AuthClient &auth)
{
    return auth.isConfigured() && !auth.isSignedIn();
}

WelcomeSignInSheet::WelcomeSignInSheet(AuthClient &auth, QWidget *parent)
    : AccountSheet(460, 32, 22, false, parent)
    , m_auth(auth)
    , m_form(new SignInForm(auth, texts(), this))
{
    setObjectName(u"WelcomeSignInSheet"_qs);
    setWindowTitle(u"Tavro"_qs);

    addWordmarkHeader(40, 56);
    content()->addWidget(m_form);

    connect(&auth, &AuthClient::isSignedInChanged, this, [this, &auth] {
        if (auth.isSignedIn())
            accept();
    });
    connect(&auth, &AuthClient::restoreFinished, this, [this, &auth] {
        // The exchange clears the held request, so it is honoured at most once. setVisible() tests
        // isRestoring() again, so the client must already report false when it emits this.
        if (std::exchange(m_showWhenRestored, false) && !auth.isSignedIn())
            setVisible(true);
    });
    connect(m_form, &SignInForm::contentChanged, this, &WelcomeSignInSheet::fitHeight);
    // contentChanged covers only later changes, so the first fit is made here.
    fitHeight();
    m_form->emailField()->setFocus();
}

void WelcomeSignInSheet::setVisible(bool visible)
{
    // Signed out is not yet the truth while the keyring has not answered.
    if (visible && m_auth.isRestoring()) {
        m_showWhenRestored = true;
        return;
    }
    // Hiding withdraws a held request, so a sheet closed while waiting does not appear later.
    if (!visible)
        m_showWhenRestored = false;
    AccountSheet::setVisible(visible);
}

void WelcomeSignInSheet::reject()
{
    // The sheet stays, but a sign-in the user walks away from is not finished behind them.
    m_form->cancelSignIn();
    AccountSheet::reject();
}

void WelcomeSignInSheet::defaultAction()
{
    m_form->submit();
}
