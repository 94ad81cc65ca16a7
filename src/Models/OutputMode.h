#pragma once

#include "Models/RawRepresentable.h"

// The shape the user wants the dictated text in. Stored by its raw value in the history and
// the settings ("outputMode"), and carried as itself in a rewriting request.
enum class OutputMode { raw, clean, structured };

template <> struct RawValues<OutputMode>
{
    static constexpr std::array cases {
        std::pair { OutputMode::raw, std::u16string_view(u"raw") },
        std::pair { OutputMode::clean, std::u16string_view(u"clean") },
        std::pair { OutputMode::structured, std::u16string_view(u"structured") },
    };
};
