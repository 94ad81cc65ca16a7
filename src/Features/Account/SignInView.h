#pragma once

#include "Features/Account/AccountSheet.h"

class AuthClient;
class SignInForm;

// The round white close button of a sheet's header, an "xmark" on a 28 px circle, read as
// "Close". Takes Tab focus and acts on Space, Return and Enter.
class SheetCloseButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SheetCloseButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The sign-in sheet the account screen and the settings window open on demand: the mascot, the
// wordmark and a close button over the sign-in form with its usual texts. It closes by its
// button, by Escape, or when the account client turns to signed in (a change, so a sheet opened
// while signed in stays until closed). Closed by the user, it calls off a code being checked.
//
// Present it window-modal over the presenting window:
//     auto *sheet = new SignInView(authClient, window);
//     sheet->setAttribute(Qt::WA_DeleteOnClose);
//     sheet->open();
class SignInView final : public AccountSheet
{
    Q_OBJECT
public:
    explicit SignInView(AuthClient &auth, QWidget *parent = nullptr);

    SignInForm *form() const { return m_form; }
    SheetCloseButton *closeButton() const { return m_close; }

    void reject() override;

protected:
    void defaultAction() override;

private:
    SignInForm *m_form;
    SheetCloseButton *m_close;
};
