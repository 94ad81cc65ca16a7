/*
 * Builds a voice from typed values and describes its table to the store. The description ties each
 * column to a getter and a setter, and its `make` gives an empty record that those setters can
 * fill. Column names derive from the attribute names, so renaming an attribute also renames its
 * column.
 */
#include "Models/Persona.h"

// Fills the members directly instead of through the setters, so the new record stays detached
// until it is inserted into a context. The three enums are kept as text: PersonaTone::casual is
// held as "casual".
Persona::Persona(const QUuid &id, const QString &name, const QString &personaDescription, const QString &iconName,
    const QString &colorHex, PersonaTone tone, PersonaFormality formality, PersonaLength length,
    bool expandContractions, bool stripFillerWords, bool addEmoji, const QString &customInstruction, bool isBuiltIn,
    qint64 sortOrder, const QDateTime &dateCreated, const QDateTime &dateModified,
    const std::optional<QDateTime> &lastUsedAt)
    : m_id(id)
    , m_name(name)
    , m_personaDescription(personaDescription)
    , m_iconName(iconName)
    , m_colorHex(colorHex)
    , m_toneRaw(rawValue(tone))
    , m_formalityRaw(rawValue(formality))
    , m_lengthRaw(rawValue(length))
    , m_expandContractions(expandContractions)
    , m_stripFillerWords(stripFillerWords)
    , m_addEmoji(addEmoji)
    , m_customInstruction(customInstruction)
    , m_isBuiltIn(isBuiltIn)
    , m_sortOrder(sortOrder)
    , m_dateCreated(dateCreated)
    , m_dateModified(dateModified)
    , m_lastUsedAt(lastUsedAt)
{ }

// Only lastUsedAt is optional, and no attribute declares a default. attributeFor searches this
// list by getter, so asking it for a getter not listed here, such as accentColor, ends in qFatal.
const EntityDescription &Persona::entityDescription()
{
    using P = Persona;
    // Built on the first call and never deleted, so the reference stays valid even during static
    // destruction at exit. Its address must stay the same, because ModelContext keys its registry
    // by that pointer. `make` uses plain new since std::make_shared cannot reach the private
    // default constructor.
    static const EntityDescription &description = *new EntityDescription {
        .name = u"Persona"_qs,
        .table = storedName(u"Persona"),
        .attributes = {
            attribute(u"id"_qs, &P::id, &P::setId),
            attribute(u"name"_qs, &P::name, &P::setName),
            attribute(u"personaDescription"_qs, &P::personaDescription, &P::setPersonaDescription),
            attribute(u"iconName"_qs, &P::iconName, &P::setIconName),
            attribute(u"colorHex"_qs, &P::colorHex, &P::setColorHex),
            attribute(u"toneRaw"_qs, &P::toneRaw, &P::setToneRaw),
            attribute(u"formalityRaw"_qs, &P::formalityRaw, &P::setFormalityRaw),
            attribute(u"lengthRaw"_qs, &P::lengthRaw, &P::setLengthRaw),
            attribute(u"expandContractions"_qs, &P::expandContractions, &P::setExpandContractions),
            attribute(u"stripFillerWords"_qs, &P::stripFillerWords, &P::setStripFillerWords),
            attribute(u"addEmoji"_qs, &P::addEmoji, &P::setAddEmoji),
            attribute(u"customInstruction"_qs, &P::customInstruction, &P::setCustomInstruction),
            attribute(u"isBuiltIn"_qs, &P::isBuiltIn, &P::setIsBuiltIn),
            attribute(u"sortOrder"_qs, &P::sortOrder, &P::setSortOrder),
            attribute(u"dateCreated"_qs, &P::dateCreated, &P::setDateCreated),
            attribute(u"dateModified"_qs, &P::dateModified, &P::setDateModified),
            attribute(u"lastUsedAt"_qs, &P::lastUsedAt, &P::setLastUsedAt),
        },
        // Every list of voices is in this order, and a new voice goes after the largest.
        .indexedAttributes = { u"sortOrder"_qs },
        .make = [] { return std::shared_ptr<PersistentModel>(new Persona()); },
    };
    return description;
}
