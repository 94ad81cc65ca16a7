/*
 * Lists the legal pages and turns one into its title, or a title back into one by searching that
 * list.
 */
#include "Features/About/LegalPage.h"

const QList<LegalPage> &LegalPages::all()
{
    static const QList<LegalPage> pages { LegalPage::terms, LegalPage::privacy };
    return pages;
}

QString LegalPages::rawValue(LegalPage page)
{
    switch (page) {
    case LegalPage::terms:
        return QStringLiteral("Terms of Use");
    case LegalPage::privacy:
        return QStringLiteral("Privacy Policy");
    }
    return {};
}

std::optional<LegalPage> LegalPages::fromRawValue(const QString &rawValue)
{
    // The comparison is exact: "terms of use" in lower case matches neither title.
    for (const LegalPage page : all())
        if (LegalPages::rawValue(page) == rawValue)
            return page;
    return std::nullopt;
}
