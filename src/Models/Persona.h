#pragma once

#include "Models/PersistentModel.h"
#include "Models/RawRepresentable.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

enum class PersonaTone { neutral, professional, casual, creative, executive, friendly, concise };
// `inherit`: the voice sets no formality of its own.
enum class PersonaFormality { inherit, formal, neutral, informal };
// `inherit`: the voice sets no length of its own.
enum class PersonaLength { inherit, concise, standard, expansive };

template <> struct RawValues<PersonaTone>
{
    static constexpr std::array cases {
        std::pair { PersonaTone::neutral, std::u16string_view(u"neutral") },
        std::pair { PersonaTone::professional, std::u16string_view(u"professional") },
        std::pair { PersonaTone::casual, std::u16string_view(u"casual") },
        std::pair { PersonaTone::creative, std::u16string_view(u"creative") },
        std::pair { PersonaTone::executive, std::u16string_view(u"executive") },
        std::pair { PersonaTone::friendly, std::u16string_view(u"friendly") },
        std::pair { PersonaTone::concise, std::u16string_view(u"concise") },
    };
};

template <> struct RawValues<PersonaFormality>
{
    static constexpr std::array cases {
        std::pair { PersonaFormality::inherit, std::u16string_view(u"inherit") },
        std::pair { PersonaFormality::formal, std::u16string_view(u"formal") },
        std::pair { PersonaFormality::neutral, std::u16string_view(u"neutral") },
        std::pair { PersonaFormality::informal, std::u16string_view(u"informal") },
    };
};

template <> struct RawValues<PersonaLength>
{
    static constexpr std::array cases {
        std::pair { PersonaLength::inherit, std::u16string_view(u"inherit") },
        std::pair { PersonaLength::concise, std::u16string_view(u"concise") },
        std::pair { PersonaLength::standard, std::u16string_view(u"standard") },
        std::pair { PersonaLength::expansive, std::u16string_view(u"expansive") },
    };
};

// The colours of a chip that names a voice: its fill and the colour of its text and icon.
struct ChipColors
{
    QColor bg;
    QColor ink;
    bool operator==(const ChipColors &) const = default;
};

// A voice: how dictated text is rewritten (tone, formality, length, clean-up preferences and
// an instruction of the user's own). Tone, formality and length are stored as their raw texts;
// readers convert with fromRawValue and choose their own fallback for an unknown text.
class Persona final : public PersistentModel
{
public:
    Persona(const QUuid &id, const QString &name, const QString &personaDescription, const QString &iconName,
        const QString &colorHex, PersonaTone tone, PersonaFormality formality, PersonaLength length,
        bool expandContractions, bool stripFillerWords, bool addEmoji, const QString &customInstruction, bool isBuiltIn,
        qint64 sortOrder, const QDateTime &dateCreated, const QDateTime &dateModified,
        const std::optional<QDateTime> &lastUsedAt);

    static const EntityDescription &entityDescription();
    const EntityDescription &entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid &value) { assign(m_id, value); }
    QString name() const { return m_name; }
    void setName(const QString &value) { assign(m_name, value); }
    QString personaDescription() const { return m_personaDescription; }
    void setPersonaDescription(const QString &value) { assign(m_personaDescription, value); }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &value) { assign(m_iconName, value); }
    // "#" and six hexadecimal digits (red, green, blue).
    QString colorHex() const { return m_colorHex; }
    void setColorHex(const QString &value) { assign(m_colorHex, value); }
    QString toneRaw() const { return m_toneRaw; }
    void setToneRaw(const QString &value) { assign(m_toneRaw, value); }
    QString formalityRaw() const { return m_formalityRaw; }
    void setFormalityRaw(const QString &value) { assign(m_formalityRaw, value); }
    QString lengthRaw() const { return m_lengthRaw; }
    void setLengthRaw(const QString &value) { assign(m_lengthRaw, value); }
    bool expandContractions() const { return m_expandContractions; }
    void setExpandContractions(bool value) { assign(m_expandContractions, value); }
    bool stripFillerWords() const { return m_stripFillerWords; }
    void setStripFillerWords(bool value) { assign(m_stripFillerWords, value); }
    bool addEmoji() const { return m_addEmoji; }
    void setAddEmoji(bool value) { assign(m_addEmoji, value); }
    // Empty when the user gave none.
    QString customInstruction() const { return m_customInstruction; }
    void setCustomInstruction(const QString &value) { assign(m_customInstruction, value); }
    bool isBuiltIn() const { return m_isBuiltIn; }
    void setIsBuiltIn(bool value) { assign(m_isBuiltIn, value); }
    // Position in the gallery, ascending.
    qint64 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint64 value) { assign(m_sortOrder, value); }
    QDateTime dateCreated() const { return m_dateCreated; }
    void setDateCreated(const QDateTime &value) { assign(m_dateCreated, value); }
    QDateTime dateModified() const { return m_dateModified; }
    void setDateModified(const QDateTime &value) { assign(m_dateModified, value); }
    // When the voice last became the active one.
    std::optional<QDateTime> lastUsedAt() const { return m_lastUsedAt; }
    void setLastUsedAt(const std::optional<QDateTime> &value) { assign(m_lastUsedAt, value); }

    // The colour of the voice's icon, tiles and chips: colorHex read as a colour, else the
    // brand's orange. Parsed on every call, so a changed colorHex shows at once. It belongs to
    // the design system and is provided by the GUI library (Utilities/PersonaAccentColor.cpp).
    QColor accentColor() const;
    // The colours of the voice's chip: a built-in voice's by its name (VoiceStyle::chip), a voice
    // of the user's own its accent colour at 16 % behind text in the accent colour. Also provided
    // by the GUI library (Utilities/VoiceStyle.cpp).
    ChipColors chipColors() const;

private:
    Persona() = default;

    QUuid m_id;
    QString m_name;
    QString m_personaDescription;
    QString m_iconName;
    QString m_colorHex;
    QString m_toneRaw;
    QString m_formalityRaw;
    QString m_lengthRaw;
    bool m_expandContractions = false;
    bool m_stripFillerWords = false;
    bool m_addEmoji = false;
    QString m_customInstruction;
    bool m_isBuiltIn = false;
    qint64 m_sortOrder = 0;
    QDateTime m_dateCreated;
    QDateTime m_dateModified;
    std::optional<QDateTime> m_lastUsedAt;
};
