#pragma once

#include "Models/RawRepresentable.h"

// The two legal pages the reader shows, in this order. The raw value is also the page's title.
enum class LegalPage { terms, privacy };

template <> struct RawValues<LegalPage>
{
    static constexpr std::array cases {
        std::pair { LegalPage::terms, std::u16string_view(u"Terms of Use") },
        std::pair { LegalPage::privacy, std::u16string_view(u"Privacy Policy") },
    };
};
