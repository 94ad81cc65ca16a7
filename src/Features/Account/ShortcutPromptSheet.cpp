/*
 * Builds the sheet from the shortcut panel, a try-it card and a Done button, then keeps it current
 * from the app state's signals. A change of dictation state goes to refresh(); new output goes to
 * deliveredTextChanged(), which keeps it as the test result and later adds it to the box if it is
 * not there yet. done() closes nothing itself: it tells the guard, and the sheet accepts itself
 * once the guard signals that no e-mail is pending.
 */
#include "Features/Account/ShortcutPromptSheet.h"

#include "App/AppState.h"
#include "Features/Onboarding/DictationStatusLine.h"
#include "Features/Onboarding/ShortcutPanel.h"
#include "Features/Onboarding/TryItCard.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

// Starts with m_observedText set to the text already delivered, so a dictation made before the
// sheet opened is not taken for a test result. The references are kept, so the app state and the
// guard must outlive the sheet.
ShortcutPromptSheet::ShortcutPromptSheet(
    AppState &appState, ShortcutPromptGuard &prompt, RunningProcesses &processes, QWidget *parent)
    : AccountSheet(460, 28, 18, true, parent)
    , m_appState(appState)
    , m_prompt(prompt)
    , m_observedText(appState.deliveredText())
{
    setObjectName(QStringLiteral("ShortcutPromptSheet"));
    const QString title = QStringLiteral("Set your shortcut");
    setWindowTitle(title);
    addWordmarkHeader(28, 44);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(8);
    titleBlock->addWidget(BrandLabel::wrapping(title, 26, BrandFont::heavy, -0.03, std::nullopt, this));
    m_explanation = BrandLabel::wrapping(
        ShortcutPanel::modeExplanation(appState.handsFreeMode()), 13, BrandFont::regular, 0, Brand::muted, this);
    titleBlock->addWidget(m_explanation);
    content()->addLayout(titleBlock);

    m_panel = new ShortcutPanel(
        appState, processes, [&appState] { appState.startHotkeyListening(); }, this);
    content()->addWidget(m_panel);

    m_status = new DictationStatusLine(DictationStatusLine::Table::prompt);
    m_tryIt = new TryItCard(
        TryItCard::Style { 16, 64, QMargins(18, 14, 18, 14), QStringLiteral("Click here, then try your shortcut.") },
        m_status, this);
    content()->addWidget(m_tryIt);

    m_done = new PillButton(QStringLiteral("Done"),
        PillButtonStyle { Brand::orange, Brand::white, PillButtonStyle::Size::large, true, true }, this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    content()->addWidget(m_done);
    connect(m_done, &PillButton::clicked, this, &ShortcutPromptSheet::done);

    connect(&appState, &AppState::handsFreeModeChanged, this, [this] {
        m_explanation->setText(ShortcutPanel::modeExplanation(m_appState.handsFreeMode()));
        // setText() changes only what is seen, so the name read by assistive tools is set along
        // with it.
        m_explanation->setAccessibleName(m_explanation->text());
    });
    connect(&appState, &AppState::dictationStateChanged, this, &ShortcutPromptSheet::refresh);
    connect(&appState, &AppState::currentOutputChanged, this, &ShortcutPromptSheet::deliveredTextChanged);
    // A sign-out takes the pending account away: the sheet goes without recording it.
    connect(&prompt, &ShortcutPromptGuard::pendingEmailChanged, this, [this] {
        // A change to another pending e-mail leaves the sheet open; only the absence of one closes
        // it.
        if (!m_prompt.pendingEmail())
            accept();
    });
    // The status line gets its first state before the height is fitted around it.
    refresh();
    fitHeight();
    // Return is Done wherever the focus is, before the focused control sees it: a preset chip
    // would take it as its own click and change the user's shortcut.
    qApp->installEventFilter(this);
}

bool ShortcutPromptSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees events for every object, so the type is tested
    // first: the cast holds only for key events.
    if (event->type() == QEvent::KeyPress && ReturnKey::isPlain(static_cast<QKeyEvent *>(event))) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // While the recorder listens, Return is a key being recorded.
        if (widget && (widget == this || isAncestorOf(widget)) && !m_panel->recorder()->isRecording()) {
            done();
            return true;
        }
    }
    return AccountSheet::eventFilter(watched, event);
}

void ShortcutPromptSheet::showEvent(QShowEvent *event)
{
    AccountSheet::showEvent(event);
    // Qt sends a show event each time the sheet is shown again; the checks below run for the first
    // one only.
    if (m_appeared)
        return;
    m_appeared = true;
    PermissionsManager &permissions = m_appState.permissions();
    permissions.checkMicrophonePermission();
    permissions.checkSpeechRecognitionPermission();
    permissions.checkAccessibilityPermission();
    if (!m_appState.hotkeyManager().isRegistered())
        m_appState.startHotkeyListening();
}

void ShortcutPromptSheet::done()
{
    m_prompt.promptDismissed();
}

void ShortcutPromptSheet::refresh()
{
    const DictationState state = m_appState.dictationState();
    m_status->setState(state, m_testResult, m_appState.hotkeyManager().isRegistered());
    // The card counts as dictating from the start of listening until processing is over, not just
    // while the microphone is in use.
    m_tryIt->setDictating(state.is(DictationState::Kind::listening) || state.is(DictationState::Kind::processing));
}

void ShortcutPromptSheet::deliveredTextChanged()
{
    // The delivered text, not the cleaned transcript: that is what reaches the box when the
    // insertion types it there (after the filler pass and the suffix), so only it can be found.
    const std::optional<QString> text = m_appState.deliveredText();
    if (text == m_observedText)
        return;
    // Stored even when empty. If "hi" is delivered, then cleared, then "hi" again, the second "hi"
    // differs from the stored empty value and counts as a new test; without this it would be
    // dropped as unchanged.
    m_observedText = text;
    if (!text || text->isEmpty())
        return;
    m_testResult = *text;
    refresh();
    // The text is captured by value, as another dictation may replace it before the delay ends.
    // With the sheet as context object, the call is dropped if the sheet is destroyed first.
    QTimer::singleShot(appendDelay, this, [this, delivered = *text] {
        QPlainTextEdit *box = m_tryIt->box();
        if (const std::optional<QString> appended = TryItCard::withDelivered(box->toPlainText(), delivered)) {
            // setPlainText() puts the cursor back at the start, so it is moved to the end for the
            // next insertion to follow on.
            box->setPlainText(*appended);
            box->moveCursor(QTextCursor::End);
        }
    });
}
