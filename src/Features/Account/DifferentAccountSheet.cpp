/*
 * Builds the sheet that offers to keep or delete the local data and passes the answer to
 * LocalDataGuard. Neither button closes the sheet itself: the guard's change signal does, once its
 * pending e-mail is empty, so a sign-out elsewhere takes the same path. After a failed clean-up
 * the sheet stays open with the error shown. A successful one also drops the chosen voice if it
 * was a custom one.
 */
#include "Features/Account/DifferentAccountSheet.h"

#include "App/AppState.h"
#include "Foundation/PlatformTexts.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Services/Account/LocalDataGuard.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const PillButtonStyle keepPill { Brand::orange, Brand::white, PillButtonStyle::Size::large, true, true };
const PillButtonStyle freshPill { Brand::white, Brand::danger, PillButtonStyle::Size::large, true, true };
} // namespace

bool DifferentAccountSheet::isWanted(const LocalDataGuard &localData)
{
    return localData.pendingEmail().has_value();
}

DifferentAccountSheet::DifferentAccountSheet(AppState &appState, LocalDataGuard &localData, QWidget *parent)
    : AccountSheet(440, 28, 18, false, parent)
    , m_appState(appState)
    , m_localData(localData)
{
    setObjectName(u"DifferentAccountSheet"_qs);
    const QString title = PlatformTexts::Account::differentAccountTitle.toString();
    setWindowTitle(title);

    addWordmarkHeader(28, 44);

    auto *text = new QVBoxLayout;
    text->setSpacing(10);
    text->addWidget(BrandLabel::wrapping(title, 26, BrandFont::heavy, -0.03, std::nullopt, this));
    // Starts empty because the text names the account; refreshBody() fills it before the height is
    // fitted.
    m_body = BrandLabel::wrapping(QString(), 13, BrandFont::regular, 0, Brand::muted, this);
    text->addWidget(m_body);
    text->addWidget(
        BrandLabel::wrapping(tr("Your Collection belongs to your account, so this account starts with its own."), 13,
            BrandFont::regular, 0, Brand::muted, this));
    content()->addLayout(text);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_keep = new PillButton(tr("Keep what's here"), keepPill, this);
    m_keep->setObjectName(u"keepButton"_qs);
    m_startFresh = new PillButton(PlatformTexts::Account::startFreshButton.toString(), freshPill, this);
    m_startFresh->setObjectName(u"startFreshButton"_qs);
    buttons->addWidget(m_keep);
    buttons->addWidget(m_startFresh);
    content()->addLayout(buttons);

    m_error = new ErrorLine(this);
    content()->addWidget(m_error);

    connect(m_keep, &PillButton::clicked, this, &DifferentAccountSheet::keep);
    connect(m_startFresh, &PillButton::clicked, this, &DifferentAccountSheet::startFresh);
    // If the e-mail changes to another one, the sheet stays and names the new account. With `this`
    // as context, the connection ends when the sheet is destroyed.
    connect(&m_localData, &LocalDataGuard::pendingEmailChanged, this, [this] {
        if (!m_localData.pendingEmail())
            accept();
        else
            refreshBody();
    });
    refreshBody();
    fitHeight();
    // Focus starts on the choice that deletes nothing.
    m_keep->setFocus();
}

void DifferentAccountSheet::refreshBody()
{
    m_body->setText(tr("You've signed in as ") + m_localData.pendingEmail().value_or(tr("a new account"))
        + PlatformTexts::Account::differentAccountBodyAfterEmail.toString());
    // The accessible name is set by hand, so it has to follow each change of the text.
    m_body->setAccessibleName(m_body->text());
}

void DifferentAccountSheet::keep()
{
    m_localData.keepLocalData();
}

void DifferentAccountSheet::startFresh()
{
    // Without a model context nothing is deleted and the sheet stays as it is.
    ModelContext *context = m_appState.modelContext();
    if (!context)
        return;
    // Success clears the pending e-mail, and the presenter may delete this sheet on that.
    AppState &appState = m_appState;
    try {
        // Once this returns, the sheet may be gone, so the code after the try block uses the local
        // appState and no members.
        m_localData.startFresh(*context);
    } catch (const StoreError &error) {
        m_error->setMessage(PlatformTexts::Account::couldNotClearHistory.toString() + error.description());
        // The message takes up room under the buttons, so the height is fitted again.
        fitHeight();
        return;
    }
    // The active voice was just deleted when it was one of the user's own.
    const std::shared_ptr<Persona> active = appState.activePersona();
    // Built-in voices outlast the clean-up, so one of those stays chosen.
    if (active && !active->isBuiltIn())
        appState.chooseVoice(nullptr);
}
