/*
 * Builds the account page once in the constructor, then only refills its labels and button as
 * signals arrive from the sign-in client, the stores, the model context and the word total. A full
 * refresh covers the allowance tile, the address, the date, the button and the word count, while a
 * quota change or a new word total runs just its own part. While the sign-in client is still
 * restoring, the address shows an ellipsis, the allowance tile is pending and the button is
 * disabled. The button signs out or opens a sign-in sheet, and the labels catch up through the
 * same signals.
 */
#include "Features/Account/AccountView.h"

#include "Features/Account/Allowance.h"
#include "Features/Account/AllowanceTile.h"
#include "Features/Account/HistoryWordTotal.h"
#include "Features/Account/SignInView.h"
#include "Foundation/Calendar.h"
#include "Foundation/PlatformTexts.h"
#include "Models/LocalizedNumber.h"
#include "Services/Account/AccountStore.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Usage/UsageStore.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The user's initials, 18 bold white, on an ink disc 52 across.
class InitialsAvatar final : public QWidget
{
public:
    InitialsAvatar(const QString &initials, QWidget *parent)
        : QWidget(parent)
        , m_initials(initials)
    {
        setFixedSize(52, 52);
        // The initials are painted rather than held in a label, so assistive technology can read
        // them only from this name.
        setAccessibleName(initials);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Brand::ink);
        painter.drawEllipse(QRectF(rect()));
        // The disc was filled with no pen so that it has no outline; text is drawn with the pen,
        // so one must be set again before drawText.
        painter.setPen(Brand::white);
        painter.setFont(kfont(18, BrandFont::bold, 0));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_initials);
    }

private:
    QString m_initials;
};

// One row of the profile tile: the label in muted text, the value in bold at the far end.
QWidget *infoRow(const QString &label, BrandLabel *&value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BrandLabel(label, 13, BrandFont::regular, 0, Brand::muted, row));
    layout->addStretch(1);
    // Handed back through the reference so that the view can refill it later; the row stays its
    // parent and deletes it.
    value = new BrandLabel(QString(), 13, BrandFont::bold, 0, std::nullopt, row);
    layout->addWidget(value);
    return row;
}

} // namespace

AccountView::AccountView(AccountStore &accounts, AuthClient &auth, UsageStore &usage, ModelContext &context,
    QWidget *parent, const Clock &clock, UserIdentity identity)
    : QWidget(parent)
    , m_accounts(accounts)
    , m_auth(auth)
    , m_usage(usage)
    , m_clock(clock)
    , m_identity(std::move(identity))
    , m_wordTotal(new HistoryWordTotal(context, this))
    , m_allowance(new AllowanceTile(this))
{
    setObjectName(u"AccountView"_qs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 0, 18, 18);
    column->setSpacing(12);
    column->addWidget(m_allowance);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new InitialsAvatar(m_identity.initials(), content), 0, Qt::AlignLeft);

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(2);
    m_name = new OverlayText(kfont(22, BrandFont::heavy, -0.02), 0, 1, std::nullopt, content);
    m_name->setMinimumScaleFactor(0.7);
    // Set here once: the name comes from the identity given at construction, and no refresh
    // touches it.
    m_name->setText(m_identity.fullName());
    nameBlock->addWidget(m_name);
    // One line, cut at its end where the tile is too narrow for it.
    m_email = new OverlayText(kfont(13, BrandFont::regular, 0), 0, 1, std::nullopt, content);
    m_email->setColor(Brand::muted);
    nameBlock->addWidget(m_email);
    stack->addLayout(nameBlock);
    // Takes up the spare height, so the rows and the button sit at the bottom of the tile and the
    // name block stays at the top.
    stack->addStretch(1);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    rows->addWidget(infoRow(u"Member since"_qs, m_memberSince, content));
    rows->addWidget(infoRow(u"Words in history"_qs, m_words, content));
    stack->addLayout(rows);

    // Decided once, at construction. Without a configured backend m_button stays null, which is
    // why refresh() tests it before use.
    if (m_auth.isConfigured()) {
        m_button = new PillButton(
            QString(), PillButtonStyle { Brand::paper, Brand::ink, PillButtonStyle::Size::small, true, true }, content);
        connect(m_button, &PillButton::clicked, this, &AccountView::buttonClicked);
        stack->addWidget(m_button);
    }

    m_profile = new Tile(Brand::white, Brand::ink, 20, std::nullopt, content, this);
    m_profile->setContentFills(true);
    auto *profileRow = new QHBoxLayout;
    profileRow->setSpacing(12);
    // Centred horizontally with no vertical alignment, so the tile keeps the fixed width set in
    // resizeEvent() but still fills the row's height.
    profileRow->addWidget(m_profile, 0, Qt::AlignHCenter);
    column->addLayout(profileRow, 1);

    connect(&m_auth, &AuthClient::isSignedInChanged, this, &AccountView::refresh);
    connect(&m_auth, &AuthClient::emailChanged, this, &AccountView::refresh);
    connect(&m_auth, &AuthClient::restoreFinished, this, &AccountView::refresh);
    connect(&m_usage, &UsageStore::quotaChanged, this, &AccountView::refreshAllowance);
    connect(&m_accounts, &AccountStore::accountChanged, this, &AccountView::refresh);
    // The account record's counters change in place and reach screens through the save.
    connect(&context, &ModelContext::didSave, this, &AccountView::refresh);
    connect(m_wordTotal, &HistoryWordTotal::totalChanged, this, &AccountView::refreshWords);
    // Comes last because it writes to labels created above; it gives the page its first texts
    // without waiting for a signal.
    refresh();
}

QString AccountView::nameText() const
{
    return m_name->text();
}

QString AccountView::emailText() const
{
    return m_email->text();
}

QString AccountView::memberSinceText() const
{
    return m_memberSince->text();
}

QString AccountView::wordsInHistoryText() const
{
    return m_words->text();
}

void AccountView::refresh()
{
    refreshAllowance();
    // A keyring that has not answered yet may still hold the session: the account is not known,
    // so it is neither shown as signed out nor offered a sign-in until the keyring answers.
    const bool restoring = m_auth.isRestoring();
    m_email->setText(
        restoring ? u"\u2026"_qs : m_auth.email().value_or(PlatformTexts::Account::everythingStaysHere.toString()));
    const std::shared_ptr<Account> account = m_accounts.account();
    const Calendar calendar = Calendar::current();
    // With no account record yet, the current time stands in for the creation date.
    m_memberSince->setText(
        Allowance::memberSince(account ? account->dateCreated() : m_clock.now(), QLocale(), calendar.timeZone()));
    if (m_button) {
        m_button->setText(m_auth.isSignedIn() ? u"Sign out"_qs : u"Sign in or sign up"_qs);
        m_button->setEnabled(!restoring);
    }
    refreshWords();
}

void AccountView::refreshAllowance()
{
    // Until the keyring answers, neither this computer's words alone nor an allowance shown as
    // signed out: the account may be signed in.
    if (m_auth.isRestoring()) {
        m_allowance->showPending();
        return;
    }
    // No quota to show, whether signed out or not yet known, falls through to the words counted
    // locally, or 0 without an account record.
    if (const std::optional<CloudQuota> quota = Allowance::shownQuota(m_auth.isSignedIn(), m_usage.quota())) {
        m_allowance->showCloud(*quota, QLocale(), Calendar::current().timeZone());
        return;
    }
    const std::shared_ptr<Account> account = m_accounts.account();
    m_allowance->showLocal(account ? account->wordsThisWeekShown(m_clock.now()) : 0);
}

void AccountView::refreshWords()
{
    // An empty optional means not counted yet; a total of zero is a real answer and is shown as a
    // number.
    const std::optional<qint64> total = m_wordTotal->total();
    // Until the first count arrives: the busy ellipsis.
    m_words->setText(total ? LocalizedNumber::grouped(*total) : u"\u2026"_qs);
}

void AccountView::buttonClicked()
{
    // Asks for the state at the moment of the click instead of relying on the button's text.
    if (m_auth.isSignedIn()) {
        m_auth.signOut();
        return;
    }
    // One sheet at a time: a further click does nothing while the sheet exists. Closing it deletes
    // it, and the QPointer then turns null by itself, so the next click can open a new one.
    if (m_signIn)
        return;
    m_signIn = new SignInView(m_auth, window());
    m_signIn->setAttribute(Qt::WA_DeleteOnClose);
    m_signIn->open();
}

void AccountView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // For a view 614 wide the unit is (614 − 84) / 5.3 = 100, so the tile becomes 130 wide.
    m_profile->setFixedWidth(qRound(1.3 * unit(width())));
}

void AccountView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This week's words roll over by the clock, not only by a save.
    refreshAllowance();
}
