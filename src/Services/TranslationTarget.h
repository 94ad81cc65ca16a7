#pragma once

#include "Models/RawRepresentable.h"
#include "Platform/UserDefaults.h"

// The language a finished dictation is translated into, or none. Stored under
// "translationTarget" by its raw value: the empty text for off.
enum class TranslationTarget { off, spanish, french, german };

template <> struct RawValues<TranslationTarget>
{
    static constexpr std::array cases {
        std::pair { TranslationTarget::off, std::u16string_view(u"") },
        std::pair { TranslationTarget::spanish, std::u16string_view(u"es") },
        std::pair { TranslationTarget::french, std::u16string_view(u"fr") },
        std::pair { TranslationTarget::german, std::u16string_view(u"de") },
    };
};

// The stored target: off when the key is absent or holds anything but one of the raw values.
inline TranslationTarget savedTranslationTarget(const UserDefaults &defaults = UserDefaults::standard())
{
    const QString raw = defaults.stringValue(QStringLiteral("translationTarget")).value_or(QString());
    return fromRawValue<TranslationTarget>(raw).value_or(TranslationTarget::off);
}
