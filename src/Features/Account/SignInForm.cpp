/*
 * Runs the sign-in as two child widgets, one shown at a time, with m_codeSent telling which.
 * Requests go to the client as coroutines: a successful sendCode() switches to the code step,
 * while verify() leaves its outcome to the client's signals. The client's busy and error changes
 * come back through refreshBusy() and refreshError(), and changes of height go out through
 * relayout(). The address is kept nowhere but in the e-mail field, which holds its text while
 * hidden, so both requests read it from there.
 */
#include "Features/Account/SignInForm.h"

#include "Features/About/LegalLinks.h"
#include "Features/About/LegalView.h"
#include "Features/Account/AccountSheet.h"
#include "Features/Account/CodeBoxes.h"
#include "Features/Account/SignInCode.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/Spinner.h"
#include "Utilities/TextLinkButton.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int formSpacing = 18;
constexpr int stepSpacing = 12;
constexpr qreal spinnerSize = 14;
constexpr qreal spinnerGap = 8;

const PillButtonStyle primaryPill { Brand::orange, Brand::white, PillButtonStyle::Size::large, true, true };

// The e-mail field on its white capsule, padded 16 left and right and 12 top and bottom; the
// capsule shows the focus ring while the field has the focus.
class FieldCapsule final : public QWidget
{
public:
    FieldCapsule(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
        , m_field(field)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->addWidget(field);
        FocusRing::follow(field, this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        p.fillPath(ContinuousCorners::capsule(r), Brand::white);
        if (m_field->hasFocus())
            FocusRing::paintCapsule(p, r);
    }

private:
    QLineEdit *m_field;
};

// Sets the pill's label (its accessible name too) and puts the spinner just before the text.
void setPillLabel(PillButton *button, Spinner *spinner, const QString &label, bool busy)
{
    // The text is touched only when it differs, but the spinner is placed on every call, since the
    // button's width may have changed under the same label.
    if (button->text() != label) {
        button->setText(label);
        button->setAccessibleName(label);
        button->update();
    }
    const QFontMetricsF fm(button->labelFont());
    // Assumes the label is centred in the button. With a button 300 wide, a label 100 wide and a
    // spinner 14 wide, the text starts at 100 and the spinner at 100 - 8 - 14 = 78.
    const qreal textLeft = (button->width() - fm.horizontalAdvance(label)) / 2;
    spinner->move(int(textLeft - spinnerGap - spinner->width()), (button->height() - spinner->height()) / 2);
    spinner->setVisible(busy);
}
} // namespace

SignInForm::SignInForm(AuthClient &auth, const Texts &texts, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_texts(texts)
{
    setObjectName(u"SignInForm"_qs);
    m_emailStep = makeEmailStep(texts);
    m_codeStep = makeCodeStep();
    // Matches m_codeSent, which starts as false.
    m_codeStep->hide();
    m_error = new ErrorLine(this);

    auto *layout = FlushLayout::make<QVBoxLayout>(this, formSpacing);
    layout->addWidget(m_emailStep);
    layout->addWidget(m_codeStep);
    layout->addWidget(m_error);

    connect(&m_auth, &AuthClient::isLoadingChanged, this, &SignInForm::refreshBusy);
    connect(&m_auth, &AuthClient::lastErrorChanged, this, &SignInForm::refreshError);
    // refreshBusy() touches the buttons of both steps and refreshError() the error line, so they
    // run only once all of these exist. They are called by hand because the client may already be
    // busy or hold an error, and no signal would tell of it.
    refreshBusy();
    refreshError();
    setFocusProxy(m_emailField);
}

QWidget *SignInForm::makeEmailStep(const Texts &texts)
{
    auto *step = new QWidget(this);
    step->setObjectName(u"emailStep"_qs);
    auto *layout = FlushLayout::make<QVBoxLayout>(step, stepSpacing);
    layout->addWidget(BrandLabel::wrapping(texts.emailTitle, 32, BrandFont::heavy, -0.04, std::nullopt, step));
    layout->addWidget(BrandLabel::wrapping(texts.emailIntro, 13, BrandFont::regular, 0, Brand::muted, step));

    m_emailField = new QLineEdit(step);
    m_emailField->setObjectName(u"emailField"_qs);
    m_emailField->setAccessibleName(tr("Email address"));
    m_emailField->setPlaceholderText(u"you@example.com"_qs);
    m_emailField->setFrame(false);
    m_emailField->setFont(kfont(14, BrandFont::regular, 0));
    // Hints for input methods only; looksLikeEmail() decides what may be sent.
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    QPalette palette = m_emailField->palette();
    // The field paints no background of its own, so the capsule's white shows through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Brand::ink);
    palette.setColor(QPalette::PlaceholderText, Brand::dim);
    m_emailField->setPalette(palette);
    connect(m_emailField, &QLineEdit::textChanged, this, &SignInForm::refreshBusy);
    layout->addWidget(new FieldCapsule(m_emailField, step));

    m_emailButton = new PillButton(texts.emailButton, primaryPill, step);
    m_emailButton->setObjectName(u"emailButton"_qs);
    m_emailSpinner = new Spinner(spinnerSize, Brand::white, m_emailButton);
    // Lets eventFilter() see the button's resizes, after which the spinner has to be placed anew.
    m_emailButton->installEventFilter(this);
    connect(m_emailButton, &PillButton::clicked, this, &SignInForm::sendCode);
    layout->addWidget(m_emailButton);

    // Without a note m_note stays null, so callers of noteLabel() must allow for that.
    if (texts.optionalNote) {
        m_note = BrandLabel::wrapping(*texts.optionalNote, 12, BrandFont::regular, 0, Brand::subtle, step);
        m_note->setObjectName(u"note"_qs);
        layout->addWidget(m_note);
    }

    auto *legal = new QWidget(step);
    auto *legalLayout = FlushLayout::make<QVBoxLayout>(legal, 6);
    legalLayout->addWidget(BrandLabel::wrapping(
        tr("By continuing you confirm you're 16 or over and agree to the Terms of Use and Privacy Policy."), 12,
        BrandFont::regular, 0, Brand::subtle, legal));
    m_legal = new LegalLinks(PillButtonStyle::Size::small, legal);
    legalLayout->addWidget(m_legal);
    layout->addWidget(legal);
    return step;
}

QWidget *SignInForm::makeCodeStep()
{
    auto *step = new QWidget(this);
    step->setObjectName(u"codeStep"_qs);
    auto *layout = FlushLayout::make<QVBoxLayout>(step, stepSpacing);
    layout->addWidget(BrandLabel::wrapping(tr("Enter your code"), 32, BrandFont::heavy, -0.04, std::nullopt, step));
    // Empty until showCodeStep() fills in the address the code went to.
    m_explanation = BrandLabel::wrapping(QString(), 13, BrandFont::regular, 0, Brand::muted, step);
    layout->addWidget(m_explanation);

    m_codeBoxes = new CodeBoxes(std::nullopt, step);
    connect(m_codeBoxes->field(), &QLineEdit::textChanged, this, &SignInForm::codeChanged);
    layout->addWidget(m_codeBoxes);

    m_continueButton = new PillButton(tr("Continue"), primaryPill, step);
    m_continueButton->setObjectName(u"continueButton"_qs);
    m_continueSpinner = new Spinner(spinnerSize, Brand::white, m_continueButton);
    m_continueButton->installEventFilter(this);
    connect(m_continueButton, &PillButton::clicked, this, &SignInForm::verify);
    layout->addWidget(m_continueButton);

    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    m_sendNewCode = new TextLinkButton(tr("Send a new code"), Brand::orange, step);
    m_differentEmail = new TextLinkButton(tr("Use a different email"), Brand::muted, step);
    // The same action as the first request: on success showCodeStep() runs again and empties the
    // boxes of the old code.
    connect(m_sendNewCode, &TextLinkButton::clicked, this, &SignInForm::sendCode);
    connect(m_differentEmail, &TextLinkButton::clicked, this, &SignInForm::useDifferentEmail);
    links->addWidget(m_sendNewCode);
    links->addWidget(m_differentEmail);
    links->addStretch();
    layout->addLayout(links);
    return step;
}

bool SignInForm::looksLikeEmail(const QString &email)
{
    const QStringList pieces = email.trimmed().split(u'@', Qt::SkipEmptyParts);
    return pieces.size() == 2 && pieces.at(1).contains(u'.');
}

QString SignInForm::typedAddress() const
{
    return m_emailField->text().trimmed();
}

void SignInForm::submit()
{
    if (m_codeSent)
        verify();
    else
        sendCode();
}

void SignInForm::sendCode()
{
    if (!looksLikeEmail(m_emailField->text()) || m_auth.isLoading())
        return;
    // The lambda captures nothing on purpose: arguments are copied into the coroutine's frame,
    // while captures would die with the lambda at the end of this statement. The QPointer turns
    // null if the form is deleted during the wait. The client is held by reference and must
    // outlive the request.
    [](QPointer<SignInForm> self, AuthClient &auth, QString address) -> QCoro::Task<> {
        const bool sent = co_await auth.requestCode(address);
        if (sent && self)
            self->showCodeStep();
    }(this, m_auth, typedAddress());
}

void SignInForm::verify()
{
    // Cleaned again here, so that submit() and the Continue button pass on only ASCII digits,
    // whatever the boxes hold.
    const QString code = SignInCode::clean(m_codeBoxes->code());
    if (code.size() != SignInCode::length || m_auth.isLoading())
        return;
    // The answer shows through the client: signed in, or its error text.
    [](AuthClient &auth, QString address, QString code) -> QCoro::Task<> { co_await auth.verifyCode(address, code); }(
                                                            m_auth, typedAddress(), code);
}

// Runs for the first code and for each new one, so the step may already be showing.
void SignInForm::showCodeStep()
{
    m_codeSent = true;
    m_codeBoxes->field()->clear();
    m_explanation->setText(tr("We sent a 6-digit code to %1. It can take a minute to arrive.").arg(typedAddress()));
    m_emailStep->hide();
    m_codeStep->show();
    // Clearing a field that is already empty emits no textChanged, so the buttons are refreshed
    // here whatever the field held.
    refreshBusy();
    m_codeBoxes->field()->setFocus(Qt::OtherFocusReason);
    relayout();
}

bool SignInForm::cancelSignIn()
{
    // Asks about a verification, not about the busy flag: while only a code is being requested
    // this returns false and the step stays.
    if (!m_auth.isVerifying())
        return false;
    useDifferentEmail();
    return true;
}

// Cancels first, so that refreshBusy() below reads the client's state after the cancellation. The
// e-mail field keeps its text, ready to be corrected.
void SignInForm::useDifferentEmail()
{
    // The code typed for the other address signs no one in, however late its answer comes.
    m_auth.cancelSignIn();
    m_codeSent = false;
    m_codeBoxes->field()->clear();
    m_codeStep->hide();
    m_emailStep->show();
    refreshBusy();
    m_emailField->setFocus(Qt::OtherFocusReason);
    relayout();
}

void SignInForm::codeChanged(const QString &code)
{
    // For "12 34" the cleaned text is "1234", and setting it calls this method again from within.
    // Cleaning "1234" changes nothing, so the inner call goes on and the recursion ends there; the
    // outer call returns, or a full code would be handled twice.
    const QString cleaned = SignInCode::clean(code);
    if (cleaned != code) {
        // Comes back here once more with the cleaned text, which then verifies.
        m_codeBoxes->field()->setText(cleaned);
        return;
    }
    refreshBusy();
    // The sixth digit starts the verification without a press on Continue.
    if (cleaned.size() == SignInCode::length)
        verify();
}

// The client has one busy flag for both requests, so both buttons are disabled and relabelled
// together, the hidden step's too. Besides the client's signal, typing, a change of step and a
// button's resize lead here.
void SignInForm::refreshBusy()
{
    const bool busy = m_auth.isLoading();
    m_emailButton->setEnabled(looksLikeEmail(m_emailField->text()) && !busy);
    setPillLabel(m_emailButton, m_emailSpinner, busy ? tr("Sending…") : m_texts.emailButton, busy);
    m_continueButton->setEnabled(SignInCode::clean(m_codeBoxes->code()).size() == SignInCode::length && !busy);
    setPillLabel(m_continueButton, m_continueSpinner, busy ? tr("Checking…") : tr("Continue"), busy);
}

void SignInForm::refreshError()
{
    m_error->setMessage(m_auth.lastError());
    relayout();
}

// Drops the layout's cached sizes before contentChanged goes out, so a container that measures the
// form in its handler gets the new height.
void SignInForm::relayout()
{
    // Shown and hidden parts change the height at once, not at the next layout pass.
    layout()->invalidate();
    updateGeometry();
    Q_EMIT contentChanged();
}

// Picks the spinner of the step shown; it may be hidden, as it is visible only while the client is
// busy.
Spinner *SignInForm::busySpinner() const
{
    return m_codeSent ? m_continueSpinner : m_emailSpinner;
}

// The layout leaves hidden widgets out, so this is the height of the step shown plus the error
// line if visible.
int SignInForm::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void SignInForm::keyPressEvent(QKeyEvent *event)
{
    // Return in either field (a field passes it on) or anywhere else in the form, but not on a
    // button, which takes it itself.
    if (ReturnKey::isPlain(event)) {
        // The key is used up even when submit() finds nothing to send: the event stays accepted
        // and does not travel on to the parent.
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SignInForm::eventFilter(QObject *watched, QEvent *event)
{
    // The button already has its new size when Qt sends this event, so the spinner is placed by
    // the new width. The event is not consumed and still reaches the button.
    if (event->type() == QEvent::Resize && (watched == m_emailButton || watched == m_continueButton))
        refreshBusy();
    return QWidget::eventFilter(watched, event);
}
