#include "Features/Account/WelcomeSignInSheet.h"

#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

SignInForm::Texts WelcomeSignInSheet::texts()
{
    SignInForm::Texts texts;
    texts.emailTitle = QStringLiteral("Welcome to Tavro");
    texts.emailIntro = QStringLiteral("Enter your email and we'll send you a 6-digit code, no password needed. Type "
                                      "it in and you're in. If you're new, that creates your account.");
    texts.emailButton = QStringLiteral("Send code");
    texts.optionalNote.reset();
    return texts;
}

bool WelcomeSignInSheet::isWanted(const AuthClient &auth)
{
    return auth.isConfigured() && !auth.isSignedIn();
}

WelcomeSignInSheet::WelcomeSignInSheet(AuthClient &auth, QWidget *parent)
    : AccountSheet(460, 32, 22, false, parent)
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
    connect(m_form, &SignInForm::contentChanged, this, &WelcomeSignInSheet::fitHeight);
    fitHeight();
    m_form->emailField()->setFocus();
}

void WelcomeSignInSheet::defaultAction()
{
    m_form->submit();
}
