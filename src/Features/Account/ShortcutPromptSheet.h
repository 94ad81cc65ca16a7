#pragma once

#include "Features/Account/AccountSheet.h"

#include <QString>

#include <chrono>
#include <optional>

class AppState;
class BrandLabel;
class DictationStatusLine;
class PillButton;
class RunningProcesses;
class ShortcutPanel;
class ShortcutPromptGuard;
class TryItCard;

// Offered once per account to someone who signs in on a computer where the setup is already
// done: the shortcut panel, and a box to try a dictation in. Done (or Return, or any other
// dismissal) records the account as asked; a sign-out closes it without recording.
//
// On appearance it checks the permissions and starts the shortcut when it is not registered.
// A dictation that delivers text while it is open is the test result; 0.9 s later the text is
// added to the box unless the insertion already typed it there.
//
// The presenter shows it while the guard has a pending e-mail, the setup is complete, someone is
// signed in and the different-account question is not open.
class ShortcutPromptSheet final : public AccountSheet
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds appendDelay { 900 };

    ShortcutPromptSheet(
        AppState &appState, ShortcutPromptGuard &prompt, RunningProcesses &processes, QWidget *parent = nullptr);

    ShortcutPanel *panel() const { return m_panel; }
    BrandLabel *explanation() const { return m_explanation; }
    TryItCard *tryIt() const { return m_tryIt; }
    DictationStatusLine *status() const { return m_status; }
    PillButton *doneButton() const { return m_done; }
    QString testResult() const { return m_testResult; }

    // Records the pending account as asked, which ends the sheet.
    void done();

protected:
    void defaultAction() override { done(); }
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliveredTextChanged();
    void refresh();

    AppState &m_appState;
    ShortcutPromptGuard &m_prompt;
    BrandLabel *m_explanation;
    ShortcutPanel *m_panel;
    DictationStatusLine *m_status;
    TryItCard *m_tryIt;
    PillButton *m_done;
    QString m_testResult;
    std::optional<QString> m_observedText;
    bool m_appeared = false;
};
