#pragma once

#include "Features/Account/AccountSheet.h"

class AppState;
class BrandLabel;
class ErrorLine;
class LocalDataGuard;
class PillButton;

// Asks, after another account signed in, what to do with the history, dictionary and custom
// voices on this computer: keep them for the new account (Return), or delete them and start
// fresh. It cannot be dismissed; it closes when the guard's pending e-mail goes, through either
// button or a sign-out. A failed clean-up is told under the buttons and leaves everything as it
// was, so the user can try again or keep the data.
//
// The presenter shows it while isWanted() holds.
class DifferentAccountSheet final : public AccountSheet
{
    Q_OBJECT
public:
    DifferentAccountSheet(AppState &appState, LocalDataGuard &localData, QWidget *parent = nullptr);

    // Whether the sheet is due: another account waits for the user's decision.
    static bool isWanted(const LocalDataGuard &localData);

    PillButton *keepButton() const { return m_keep; }
    PillButton *startFreshButton() const { return m_startFresh; }
    BrandLabel *bodyLabel() const { return m_body; }
    ErrorLine *errorLine() const { return m_error; }

    void keep();
    void startFresh();

protected:
    void defaultAction() override { keep(); }

private:
    void refreshBody();

    AppState &m_appState;
    LocalDataGuard &m_localData;
    BrandLabel *m_body = nullptr;
    PillButton *m_keep = nullptr;
    PillButton *m_startFresh = nullptr;
    ErrorLine *m_error = nullptr;
};
