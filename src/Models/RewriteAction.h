#pragma once

#include "Models/RawRepresentable.h"

// The one-tap rewrites offered for a past dictation, in the order the detail screen shows them.
enum class RewriteAction { makeShorter, moreFormal, convertToBullets, summarize };

template <> struct RawValues<RewriteAction>
{
    static constexpr std::array cases {
        std::pair { RewriteAction::makeShorter, std::u16string_view(u"makeShorter") },
        std::pair { RewriteAction::moreFormal, std::u16string_view(u"moreFormal") },
        std::pair { RewriteAction::convertToBullets, std::u16string_view(u"convertToBullets") },
        std::pair { RewriteAction::summarize, std::u16string_view(u"summarize") },
    };
};
