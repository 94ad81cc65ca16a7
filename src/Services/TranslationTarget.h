#pragma once

#include "Foundation/UserDefaults.h"
#include "Models/RawRepresentable.h"

#include <QLocale>

#include <optional>

// The language a finished dictation is translated into, or none. Stored under
// "translationTarget" by its raw value (the empty text for off), which is also its identity.
// The overlay's chip steps through the cases in order.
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

// The English name that messages, instructions and screens show.
inline QString displayName(TranslationTarget target)
{
    switch (target) {
    case TranslationTarget::off:
        return QStringLiteral("Off");
    case TranslationTarget::spanish:
        return QStringLiteral("Spanish");
    case TranslationTarget::french:
        return QStringLiteral("French");
    case TranslationTarget::german:
        return QStringLiteral("German");
    }
    return {};
}

// The language translated into, from the raw value's language code; none for off.
inline std::optional<QLocale::Language> language(TranslationTarget target)
{
    const QString code = rawValue(target);
    if (code.isEmpty())
        return std::nullopt;
    return QLocale::codeToLanguage(code, QLocale::ISO639Part1);
}

// The case after this one, wrapping from the last back to off.
inline TranslationTarget next(TranslationTarget target)
{
    const QList<TranslationTarget> cases = allCases<TranslationTarget>();
    return cases.at((cases.indexOf(target) + 1) % cases.size());
}

// The stored target: off when the key is absent or holds anything but one of the raw values.
inline TranslationTarget savedTranslationTarget(const UserDefaults &defaults = UserDefaults::standard())
{
    const QString raw = defaults.stringValue(QStringLiteral("translationTarget")).value_or(QString());
    return fromRawValue<TranslationTarget>(raw).value_or(TranslationTarget::off);
}
