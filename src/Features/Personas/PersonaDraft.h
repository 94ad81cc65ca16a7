#pragma once

#include "Models/Persona.h"

#include <QString>
#include <QStringList>

// The eleven settings of a voice that the voice editor hands to its owner, which creates a
// voice from them or writes them into the voice being edited. The editor's page state has the
// same shape, with the name as typed; what it hands over has the name trimmed.
struct PersonaDraft
{
    QString name;
    QString personaDescription;
    QString iconName;
    QString colorHex;
    PersonaTone tone = PersonaTone::neutral;
    PersonaFormality formality = PersonaFormality::inherit;
    PersonaLength length = PersonaLength::inherit;
    bool expandContractions = false;
    bool stripFillerWords = true;
    bool addEmoji = false;
    QString customInstruction;

    friend bool operator==(const PersonaDraft &, const PersonaDraft &) = default;
};

// The colours a voice can be given in the editor, in the order of its swatches; the first four
// are the built-in voices' own.
namespace PersonaColors {
inline const QStringList &all()
{
    static const QStringList &colors = *new QStringList { QStringLiteral("#1A2842"), QStringLiteral("#E8663A"),
        QStringLiteral("#7B5EA7"), QStringLiteral("#2D6A4F"), QStringLiteral("#141414"), QStringLiteral("#9A3A10") };
    return colors;
}
// What a screen reader calls the colour of `hex`; the colour's own hex text for one not offered.
inline QString name(const QString &hex)
{
    static const QStringList &names = *new QStringList { QStringLiteral("Navy"), QStringLiteral("Orange"),
        QStringLiteral("Violet"), QStringLiteral("Green"), QStringLiteral("Black"), QStringLiteral("Rust") };
    const qsizetype index = all().indexOf(hex.toUpper());
    return index >= 0 ? names.at(index) : hex;
}
} // namespace PersonaColors
