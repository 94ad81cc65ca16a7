#pragma once

#include <QWidget>

#include <optional>

class AuthClient;
class BrandLabel;
class CodeBoxes;
class ErrorLine;
class LegalLinks;
class PillButton;
class QLineEdit;
class Spinner;
class TextLinkButton;

// The texts of the sign-in form's e-mail step; without a note, none is shown.
struct SignInFormTexts
{
    QString emailTitle = QStringLiteral("Sign in or sign up");
    QString emailIntro
        = QStringLiteral("New or returning, the steps are the same. We'll email you a 6-digit code, no password "
                         "needed. If you're new, entering the code creates your account.");
    QString emailButton = QStringLiteral("Email me a code");
    std::optional<QString> optionalNote = QStringLiteral(
        "Tavro works fully without an account. An account adds Cloud accuracy for sharper transcripts.");
};

// Sign in or sign up with a six-digit code sent by e-mail, in two steps: the e-mail step asks
// the backend to send a code, the code step has the typed code verified. All talking to the
// backend goes through the account client, whose busy flag shows on the buttons and whose last
// error shows under the form; a verified code makes the client report the user signed in, and
// the container closes on that. The form logs nothing, least of all the address or the code.
//
// Return in a field and the step's default button are one action. Neither sending nor verifying
// starts while the client is busy, so a second Return or "Send a new code" during a request
// cannot mail a second code (which may void the first).
class SignInForm final : public QWidget
{
    Q_OBJECT
public:
    using Texts = SignInFormTexts;

    explicit SignInForm(AuthClient &auth, const Texts &texts = {}, QWidget *parent = nullptr);

    // An address passes when, trimmed and split at every "@" with the empty pieces dropped, it
    // leaves exactly two pieces and the second holds a ".". Nothing else is checked.
    static bool looksLikeEmail(const QString &email);

    bool isCodeStep() const { return m_codeSent; }
    // The default action of the step shown: sending the code, or verifying it.
    void submit();
    void sendCode();
    void verify();
    // Back to the e-mail step; a code verification under way is abandoned.
    void useDifferentEmail();
    // Abandons the code verification under way and goes back to the e-mail step; false when
    // none was under way.
    bool cancelSignIn();

    QLineEdit *emailField() const { return m_emailField; }
    PillButton *emailButton() const { return m_emailButton; }
    BrandLabel *noteLabel() const { return m_note; }
    LegalLinks *legalLinks() const { return m_legal; }
    CodeBoxes *codeBoxes() const { return m_codeBoxes; }
    BrandLabel *codeExplanation() const { return m_explanation; }
    PillButton *continueButton() const { return m_continueButton; }
    TextLinkButton *sendNewCodeButton() const { return m_sendNewCode; }
    TextLinkButton *differentEmailButton() const { return m_differentEmail; }
    ErrorLine *errorLine() const { return m_error; }
    Spinner *busySpinner() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The form's height may have changed (a step or the error line came or went).
    void contentChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeEmailStep(const Texts &texts);
    QWidget *makeCodeStep();
    void showCodeStep();
    void codeChanged(const QString &code);
    void refreshBusy();
    void refreshError();
    void relayout();
    QString typedAddress() const;

    AuthClient &m_auth;
    Texts m_texts;
    bool m_codeSent = false;

    QWidget *m_emailStep = nullptr;
    QLineEdit *m_emailField = nullptr;
    PillButton *m_emailButton = nullptr;
    Spinner *m_emailSpinner = nullptr;
    BrandLabel *m_note = nullptr;
    LegalLinks *m_legal = nullptr;

    QWidget *m_codeStep = nullptr;
    BrandLabel *m_explanation = nullptr;
    CodeBoxes *m_codeBoxes = nullptr;
    PillButton *m_continueButton = nullptr;
    Spinner *m_continueSpinner = nullptr;
    TextLinkButton *m_sendNewCode = nullptr;
    TextLinkButton *m_differentEmail = nullptr;

    ErrorLine *m_error = nullptr;
};
