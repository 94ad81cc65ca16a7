/*
 * Turns translation outcomes and translator availabilities into the text a failed comparison
 * prints, as strings that QTest frees.
 */
#pragma once

#include "Services/TranslationService.h"

#include <QTest>

// How QCOMPARE shows a translation outcome that differs.
inline char *toString(const TranslationService::Outcome &outcome)
{
    if (const auto *translated = std::get_if<TranslationService::Translated>(&outcome)) {
        // One arg() call fills all three places at once, so a "%2" inside the translated text is
        // not taken for a placeholder.
        return QTest::toString(QStringLiteral("translated(%1, onDevice=%2, tip=%3)")
                                   .arg(translated->text, translated->onDevice ? u"true" : u"false",
                                       translated->tip.value_or(QStringLiteral("none"))));
    }
    return QTest::toString(
        QStringLiteral("failed(") + std::get<TranslationService::Failed>(outcome).message + QLatin1Char(')'));
}

inline char *toString(const OnDeviceTranslator::Availability &availability)
{
    // Indexed by the status's numeric value, so the order must follow the enum's.
    static constexpr const char *statuses[] = { "installed", "supported", "unsupported" };
    return QTest::toString(
        QStringLiteral("%1(%2)").arg(QLatin1StringView(statuses[int(availability.status)]), availability.package));
}
