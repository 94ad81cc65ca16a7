#pragma once

#include "Features/Account/AccountSheet.h"
#include "Features/Account/SignInForm.h"

class AuthClient;

// The main window's sheet while the backend is configured and nobody is signed in: the large
// wordmark and the mascot over the sign-in form with the welcome texts. It cannot be dismissed
// (no close button; Escape and the window's close only call off a code being checked) and closes
// itself when the account client turns to signed in.
//
// The presenter shows it while isWanted() holds (and no sheet before it in line is due), and a
// new one whenever that turns true again, after a sign-out. While the account client is still
// reading the keyring at launch (a keyring that answers late) the sheet waits unseen: a session
// found then closes it before it ever shows, and only a keyring without one brings it up.
class WelcomeSignInSheet final : public AccountSheet
{
    Q_OBJECT
public:
    explicit WelcomeSignInSheet(AuthClient &auth, QWidget *parent = nullptr);

    // Whether the sheet is due: a backend is configured and nobody is signed in.
    static bool isWanted(const AuthClient &auth);

    SignInForm *form() const { return m_form; }
    // The form's texts on this sheet.
    static SignInForm::Texts texts();

    void setVisible(bool visible) override;
    void reject() override;

protected:
    void defaultAction() override;

private:
    AuthClient &m_auth;
    SignInForm *m_form;
    // Shown once the keyring's answer leaves the user signed out.
    bool m_showWhenRestored = false;
};
