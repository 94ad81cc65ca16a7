#pragma once

#include "Features/About/LegalPage.h"
#include "Features/About/LegalView.h"
#include "Utilities/PillButton.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// The one way to the legal texts: a row of two white pills, "Terms of Use" and "Privacy Policy".
// Each opens the reader on its page as a sheet over this row's window; while the sheet is open,
// `showing` is that page.
class LegalLinks final : public QWidget
{
    Q_OBJECT
public:
    explicit LegalLinks(PillButtonStyle::Size size, QWidget *parent = nullptr);

    std::optional<LegalPage> showing() const { return m_showing; }
    PillButton *button(LegalPage page) const;
    // The open reader, if any.
    LegalView *sheet() const { return m_sheet; }

    void open(LegalPage page);

Q_SIGNALS:
    void showingChanged();

private:
    QList<PillButton *> m_buttons;
    std::optional<LegalPage> m_showing;
    QPointer<LegalView> m_sheet;
};
