/*
 * Builds one pill per legal page and lets a click open that page's reader, whose finish clears the
 * shown page.
 */
#include "Features/About/LegalLinks.h"

#include "Features/About/LegalView.h"
#include "Utilities/Brand.h"

#include <QHBoxLayout>

LegalLinks::LegalLinks(PillButtonStyle::Size size, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"LegalLinks"_qs);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const PillButtonStyle style { Brand::white, Brand::ink, size, false, true };
    for (const LegalPage page : allCases<LegalPage>()) {
        auto *button = new PillButton(rawValue(page), style, this);
        connect(button, &PillButton::clicked, this, [this, page] { open(page); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch();
}

PillButton *LegalLinks::button(LegalPage page) const
{
    // Works because the constructor appended the buttons in the order of allCases; a page missing
    // from it would give null.
    return m_buttons.value(allCases<LegalPage>().indexOf(page));
}

void LegalLinks::open(LegalPage page)
{
    // One reader at a time: m_sheet becomes null by itself once the closed sheet is deleted.
    if (m_sheet)
        return;
    m_sheet = new LegalView(page, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_showing.reset();
        Q_EMIT showingChanged();
    });
    m_showing = page;
    Q_EMIT showingChanged();
    m_sheet->open();
}
