#pragma once

#include "Features/Account/SignInView.h"
#include "Foundation/Clock.h"
#include "Platform/UserIdentity.h"

#include <QPointer>
#include <QWidget>

class AccountStore;
class AllowanceTile;
class AuthClient;
class BrandLabel;
class HistoryWordTotal;
class ModelContext;
class OverlayText;
class PillButton;
class Tile;
class UsageStore;

// The Account tab: the allowance tile across the top (the cloud allowance while signed in and
// one is known, else this week's words), and below it the profile tile: who uses this computer,
// the signed-in address, since when the account exists, how many words the history holds, and
// a button to sign out or to open the sign-in sheet (none when the backend is not configured).
// It follows the stores as they change and changes nothing itself but through its button.
class AccountView final : public QWidget
{
    Q_OBJECT
public:
    // `context` holds the sessions whose words are totalled. All references must outlive the view.
    AccountView(AccountStore &accounts, AuthClient &auth, UsageStore &usage, ModelContext &context,
        QWidget *parent = nullptr, const Clock &clock = Clock::system(), UserIdentity identity = UserIdentity());

    // The unit the profile tile is sized by: (W − 84) / 5.3 for a view W wide.
    static qreal unit(qreal width) { return (width - 36 - 48) / 5.3; }

    AllowanceTile *allowanceTile() const { return m_allowance; }
    Tile *profileTile() const { return m_profile; }
    QString nameText() const;
    QString initialsText() const { return m_identity.initials(); }
    QString emailText() const;
    QString memberSinceText() const;
    QString wordsInHistoryText() const;
    // The button under the rows; null when the backend is not configured.
    PillButton *accountButton() const { return m_button; }
    // The sign-in sheet while it is open.
    SignInView *signInSheet() const { return m_signIn; }
    HistoryWordTotal *wordTotal() const { return m_wordTotal; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshAllowance();
    void refreshWords();
    void buttonClicked();

    AccountStore &m_accounts;
    AuthClient &m_auth;
    UsageStore &m_usage;
    const Clock &m_clock;
    UserIdentity m_identity;
    HistoryWordTotal *m_wordTotal;
    AllowanceTile *m_allowance;
    Tile *m_profile = nullptr;
    OverlayText *m_name = nullptr;
    OverlayText *m_email = nullptr;
    BrandLabel *m_memberSince = nullptr;
    BrandLabel *m_words = nullptr;
    PillButton *m_button = nullptr;
    QPointer<SignInView> m_signIn;
};
