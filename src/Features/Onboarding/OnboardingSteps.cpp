/*
 * Builds the pages for the welcome, for the microphone with speech recognition, and for
 * accessibility, along with the card and the numbered line they use. On the permission pages, a
 * press on a card comes out as its `requested` signal and the page asks PermissionsManager. The
 * answer returns by the manager's changed signals to refresh, which reads the flags again and sets
 * the cards and the texts around them. The pages hold the manager by reference, so it has to
 * outlive them.
 */
#include "Features/Onboarding/OnboardingSteps.h"

#include "Core/Permissions/PermissionsManager.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Foundation/PlatformTexts.h"
#include "Platform/SessionType.h"
#include "Utilities/Accessibility.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/Symbols.h"
#include "Utilities/TavryImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The number of an instruction, on a dark translucent circle, in the stage's colour.
class InstructionNumber final : public QWidget
{
public:
    InstructionNumber(int number, QWidget *parent)
        : QWidget(parent)
        , m_text(QString::asprintf("%lld", qint64(number)))
    {
        setFixedSize(20, 20);
        // The number is read out as part of the sentence beside it, so the circle itself would
        // only repeat it.
        Accessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Qt::black, 0.18));
        p.drawEllipse(QRectF(rect()));
        // Taken from the inherited palette, so the number follows the colour of the text around
        // it.
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(kfont(11, BrandFont::bold, 0));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// The column of a page's parts, `spacing` apart on a roomy stage.
QVBoxLayout *pageColumn(OnboardingPage *page, int spacing)
{
    QVBoxLayout *column = FlushLayout::make<QVBoxLayout>(page, spacing);
    // Has to follow the creation of the column, since tighten records the spacing it finds: 20 on
    // a roomy stage then becomes 12 on a compact one.
    OnboardingPage::tighten(page, column);
    return column;
}

// A column at most 520 px wide, centred in the width it is given.
QWidget *cardColumn(QWidget *parent, int spacing, QVBoxLayout **column)
{
    // Returns the outer widget for the page's column and hands out the inner layout through
    // `column` for the cards. This inner spacing is not given to tighten, so it stays the same on
    // a compact stage.
    auto *holder = new QWidget(parent);
    auto *centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(holder);
    // In a holder 700 wide the inner widget gets 520 with 90 free on either side; in one 400 wide
    // it gets the full 400.
    inner->setMaximumWidth(520);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addWidget(inner);
    *column = FlushLayout::make<QVBoxLayout>(inner, spacing);
    return holder;
}

BrandLabel *wrappedLine(const QString &text, QWidget *parent)
{
    auto *line = new BrandLabel(text, 13, BrandFont::semibold, 0, std::nullopt, parent);
    line->setWordWrap(true);
    return line;
}

} // namespace

// --- Welcome ---

OnboardingWelcomeStep::OnboardingWelcomeStep(QWidget *parent)
    : OnboardingPage(parent)
{
    // This page lays itself out without pageColumn, so on a compact stage only its heading
    // tightens; the spacings set here stay as they are.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    auto *text = new QWidget(this);
    auto *column = FlushLayout::make<QVBoxLayout>(text, 18);
    column->addWidget(new OnboardingHeading(
        OnboardingProgressBar::stepLabel(int(OnboardingFlow::Step::welcome), OnboardingFlow::totalSteps),
        QStringLiteral("Speak.\nIt writes."),
        QStringLiteral("Hold a shortcut, talk naturally, and polished text appears wherever your cursor is. In any "
                       "app. Setup takes about a minute."),
        text));
    auto *features = new QWidget(text);
    auto *featureColumn = FlushLayout::make<QVBoxLayout>(features, 8);
    featureColumn->addWidget(onboardingFeatureLine(
        QStringLiteral("lock.fill"), PlatformTexts::Setup::privateByDefault.toString(), features));
    featureColumn->addWidget(onboardingFeatureLine(
        QStringLiteral("person.2.fill"), QStringLiteral("Voices that match how you write in each app."), features));
    featureColumn->addWidget(onboardingFeatureLine(
        QStringLiteral("character.book.closed.fill"), QStringLiteral("A dictionary for names and jargon."), features));
    column->addWidget(features);
    // Takes the spare height, so that the heading and the features stay together at the top.
    column->addStretch(1);
    // The text takes what the card leaves: on a page 760 wide that is 760 - 290 - 20 = 450.
    row->addWidget(text, 1);

    m_mascotCard = new RoundedBox(Brand::navy, 28, this);
    m_mascotCard->setFixedSize(290, 310);
    auto *inset = new QVBoxLayout(m_mascotCard);
    // Leaves 290 - 32 = 258 by 310 - 28 = 282 for the picture.
    inset->setContentsMargins(16, 14, 16, 14);
    m_mascot = new TavryImage(TavryImage::Style::full, m_mascotCard);
    inset->addWidget(m_mascot);
    Accessibility::hide(m_mascotCard);
    row->addWidget(m_mascotCard, 0, Qt::AlignVCenter);
}

// --- Permission card ---

OnboardingPermissionCard::OnboardingPermissionCard(const QString &title, const QString &buttonTitle, QWidget *parent)
    : QWidget(parent)
    , m_titleText(title)
{
    // The card paints itself white, while texts without a colour of their own inherit the stage's
    // white. Without this ink the title could not be seen on the card.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    setPalette(ink);
    setAccessibleName(title);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_status = new QLabel(this);
    m_status->setFont(Symbols::font(20));
    m_status->setAlignment(Qt::AlignCenter);
    Accessibility::hide(m_status);
    row->addWidget(m_status);
    row->addWidget(new BrandLabel(title, 15, BrandFont::heavy, 0, std::nullopt, this));
    row->addStretch(1);
    m_allowed = new BrandLabel(QStringLiteral("Allowed"), 13, BrandFont::bold, 0, Brand::forest, this);
    row->addWidget(m_allowed);
    m_button = new PillButton(
        buttonTitle, PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::small, false, true }, this);
    row->addWidget(m_button);
    // The card only passes the press on; its face changes when its owner calls setGranted.
    connect(m_button, &PillButton::clicked, this, &OnboardingPermissionCard::requested);
    m_granted = true; // so that the first call below draws the not-granted face
    setGranted(false);
}

QLabel *OnboardingPermissionCard::allowedLabel() const
{
    return m_allowed;
}

void OnboardingPermissionCard::setGranted(bool granted)
{
    // The steps call this on each refresh, also when another permission was the one that changed,
    // so an unchanged value has to cost nothing.
    if (granted == m_granted)
        return;
    m_granted = granted;
    m_status->setText(
        Symbols::glyph(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dashed")));
    // Starts from a copy of the label's own palette so that only the text colour changes.
    QPalette status = m_status->palette();
    status.setColor(QPalette::WindowText, granted ? Brand::forest : Brand::dim);
    m_status->setPalette(status);
    // The label and the button take turns: exactly one of them is set to show, and losing the
    // permission later brings the button back.
    m_allowed->setVisible(granted);
    m_button->setVisible(!granted);
    // The status symbol is hidden from assistive technology, so the granted state is told here in
    // words; an empty description stands for not granted.
    setAccessibleDescription(granted ? QStringLiteral("Allowed") : QString());
}

void OnboardingPermissionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 18), Brand::white);
}

// --- Instruction ---

QWidget *onboardingInstruction(int number, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new InstructionNumber(number, line), 0, Qt::AlignVCenter);
    auto *label = wrappedLine(text, line);
    // Gives a screen reader the number and the sentence in one: for 2 and "Turn it on" it reads
    // "2. Turn it on". The text is put in last, so a percent sign in it is not taken for a
    // placeholder.
    label->setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(text));
    row->addWidget(label, 1, Qt::AlignVCenter);
    return line;
}

// --- Microphone and speech recognition ---

OnboardingMicrophoneStep::OnboardingMicrophoneStep(PermissionsManager &permissions, QWidget *parent)
    : OnboardingPage(parent)
    , m_permissions(permissions)
{
    auto *column = pageColumn(this, 20);
    column->addWidget(new OnboardingHeading(
        OnboardingProgressBar::stepLabel(int(OnboardingFlow::Step::microphone), OnboardingFlow::totalSteps),
        QStringLiteral("Let Tavro\nhear you."), PlatformTexts::Setup::microphoneBody.toString(), this));
    column->addStretch(1);

    // Filled in by cardColumn on the next line; the loop below adds the cards and hints to it.
    QVBoxLayout *cards = nullptr;
    column->addWidget(cardColumn(this, 8, &cards));
    const std::pair<Card, const char *> titles[]
        = { { Card::microphone, "Microphone" }, { Card::speechRecognition, "Speech Recognition" } };
    // These arrays, m_cards, m_hints and the flags in refresh are indexed by the value of Card, so
    // the microphone must be 0 and speech recognition 1. A change to that enum has to be matched
    // in each of them.
    const QStringView hints[] = { PlatformTexts::noMicrophone, PlatformTexts::Setup::noSpeechModel };
    // The microphone's button shows only while none is found: it looks again, as nothing is to
    // be allowed.
    const QStringView buttons[] = { PlatformTexts::lookForMicrophone, u"Allow" };
    for (const auto &[which, title] : titles) {
        const int i = int(which);
        m_cards[i] = new OnboardingPermissionCard(QString::fromLatin1(title), buttons[i].toString(), this);
        cards->addWidget(m_cards[i]);
        // Each hint sits right under its own card; refresh decides whether it shows.
        m_hints[i] = wrappedLine(hints[i].toString(), this);
        m_hints[i]->setContentsMargins(4, 0, 4, 0);
        cards->addWidget(m_hints[i]);
        // The task that allow returns is dropped on purpose: a QCoro task starts running when it
        // is called and goes on without being awaited.
        connect(m_cards[i], &OnboardingPermissionCard::requested, this, [this, which = which] { allow(which); });
    }

    connect(&permissions, &PermissionsManager::microphoneAvailabilityChanged, this, &OnboardingMicrophoneStep::refresh);
    connect(
        &permissions, &PermissionsManager::speechRecognitionGrantedChanged, this, &OnboardingMicrophoneStep::refresh);
    // The signals report later changes only, so the first state is read here, once the cards and
    // hints exist.
    refresh();
}

OnboardingPermissionCard *OnboardingMicrophoneStep::card(Card card) const
{
    return m_cards[int(card)];
}

BrandLabel *OnboardingMicrophoneStep::hintLine(Card card) const
{
    return m_hints[int(card)];
}

QCoro::Task<> OnboardingMicrophoneStep::allow(Card card)
{
    // The coroutine is static and receives `this` as a QPointer, so that after a wait it can tell
    // whether the step still exists. A member coroutine would be left with a bare pointer.
    return request(this, m_permissions, card);
}

QCoro::Task<> OnboardingMicrophoneStep::request(
    QPointer<OnboardingMicrophoneStep> self, PermissionsManager &permissions, Card card)
{
    const bool microphone = card == Card::microphone;
    // The request goes on if the step goes away meanwhile: its answer still reaches the flags.
    bool granted = false;
    if (microphone)
        granted = co_await permissions.requestMicrophonePermission();
    else
        granted = co_await permissions.requestSpeechRecognitionPermission();
    // Starts as true so that a granted request leaves no hint. After a refusal it tells whether
    // the settings could be opened: if they could, no hint is needed; if not, the hint is all the
    // user gets.
    bool opened = true;
    if (!granted)
        opened = microphone ? permissions.openMicrophoneSettings() : permissions.openSpeechRecognitionSettings();
    // The step may have been destroyed during the wait, so nothing of it is touched before this
    // test. The code above uses only the manager and the local values, which is why the manager
    // must outlive a pending request.
    if (!self)
        co_return;
    // Set before refresh, which reads it to decide whether the line shows.
    self->m_hintShown[int(card)] = !opened;
    self->refresh();
    QWidget *window = self->window();
    window->raise();
    window->activateWindow();
}

void OnboardingMicrophoneStep::refresh()
{
    const bool granted[] = { m_permissions.microphoneGranted(), m_permissions.speechRecognitionGranted() };
    // What keeps the microphone away: none plugged in, or no sound server that answers; nothing
    // while it is there. Kept current while the line is hidden too, so that a screen reader never
    // reads words it had before as the line shows.
    m_hints[int(Card::microphone)]->setText(m_permissions.microphoneMissingMessage());
    // Both cards are set whichever signal arrived; setGranted ignores the one that did not change.
    for (int i = 0; i < 2; ++i) {
        m_cards[i]->setGranted(granted[i]);
        // No microphone is said at once: what is missing is a microphone, not a permission. A
        // missing model is said once pressing Allow could open nothing.
        const bool said = i == int(Card::microphone) || m_hintShown[i];
        // A missing microphone shows its line straight away. A missing speech model shows its line
        // only after a press on Allow that was refused and opened nothing. A grant hides either
        // line, even while m_hintShown is still set.
        m_hints[i]->setVisible(said && !granted[i]);
    }
}

// --- Accessibility ---

OnboardingAccessibilityStep::OnboardingAccessibilityStep(PermissionsManager &permissions, QWidget *parent)
    : OnboardingPage(parent)
    , m_permissions(permissions)
{
    auto *column = pageColumn(this, 20);
    column->addWidget(new OnboardingHeading(
        OnboardingProgressBar::stepLabel(int(OnboardingFlow::Step::accessibility), OnboardingFlow::totalSteps),
        QStringLiteral("Work in\nevery app."),
        QStringLiteral("Accessibility lets your shortcut work while you're in other apps and lets Tavro place text at "
                       "your cursor. Tavro never reads your screen."),
        this));
    column->addStretch(1);

    QVBoxLayout *cards = nullptr;
    column->addWidget(cardColumn(this, 10, &cards));
    m_card = new OnboardingPermissionCard(QStringLiteral("Accessibility"), QStringLiteral("Open Settings"), this);
    cards->addWidget(m_card);
    // Looked at once, when the page is built. The note is a sibling of the instructions and not
    // part of them, so it stays on the page after access is granted.
    if (SessionType::isWayland()) {
        m_wayland = wrappedLine(PlatformTexts::Setup::waylandNote.toString(), this);
        m_wayland->setContentsMargins(4, 0, 4, 0);
        cards->addWidget(m_wayland);
    }
    // The instructions and, below them in the card's column (10 apart), the restart hint; both
    // go once access is granted.
    m_instructions = new QWidget(this);
    auto *below = FlushLayout::make<QVBoxLayout>(m_instructions, 10);
    auto *instructionLines = new QWidget(m_instructions);
    auto *lines = FlushLayout::make<QVBoxLayout>(instructionLines, 6);
    // Set after the layout is made, to indent the numbered lines by 4 like the note above; the
    // restart hint below is outside this layout and gets no such indent from it.
    lines->setContentsMargins(4, 0, 0, 0);
    // The numbers follow the order of the texts, so adding or removing one renumbers the rest.
    int number = 1;
    for (const QStringView text : PlatformTexts::Setup::accessibilityInstructions)
        lines->addWidget(onboardingInstruction(number++, text.toString(), instructionLines));
    below->addWidget(instructionLines);
    m_hint = new AccessibilityRestartHint(permissions, Brand::white, m_instructions);
    below->addWidget(m_hint);
    cards->addWidget(m_instructions);

    // Nothing is refreshed here: a grant can come long after the press, and it reaches the card
    // through the signal connected below.
    connect(m_card, &OnboardingPermissionCard::requested, this, [this] {
        m_permissions.requestAndPollAccessibility();
        m_permissions.openAccessibilitySettings();
    });
    connect(
        &permissions, &PermissionsManager::accessibilityGrantedChanged, this, &OnboardingAccessibilityStep::refresh);
    refresh();
}

void OnboardingAccessibilityStep::refresh()
{
    const bool granted = m_permissions.accessibilityGranted();
    m_card->setGranted(granted);
    // Hiding the parent takes the numbered lines and the restart hint away together; should the
    // access be withdrawn, the same line brings them back.
    m_instructions->setVisible(!granted);
}
