/*
 * Supplies the starting set of voices as fresh records, and their names without building any
 * record. The two lists spell the names out separately, so a renamed, added or moved voice has to
 * be changed in both.
 */
#include "Models/DefaultPersonas.h"

const QStringList &DefaultPersonas::names()
{
    static const QStringList &names
        = *new QStringList { u"Professional"_qs, u"Casual"_qs, u"Executive"_qs, u"Creative"_qs };
    return names;
}

QList<std::shared_ptr<Persona>> DefaultPersonas::all(const Clock &clock)
{
    const auto make = [&clock](const QString &name, const QString &description, const QString &icon,
                          const QString &color, PersonaTone tone, PersonaFormality formality, PersonaLength length,
                          bool expandContractions, bool stripFillerWords, bool addEmoji, const QString &instruction,
                          qint64 sortOrder) {
        // Read once per record, so its two dates are equal; with a running clock the four records
        // may differ slightly from one another.
        const QDateTime now = clock.now();
        return std::make_shared<Persona>(QUuid::createUuid(), name, description, icon, color, tone, formality, length,
            expandContractions, stripFillerWords, addEmoji, instruction, true, sortOrder, now, now, std::nullopt);
    };
    // Arguments go by position, and the three flags in a row are expand contractions, strip filler
    // words, add emoji. Professional's true, true, false expands and strips without emoji;
    // Creative's false, false, true only adds emoji. The last number is the sort order and follows
    // the place in the list.
    return {
        make(u"Professional"_qs, u"Clear, precise business writing. Perfect for emails and documents."_qs,
            u"briefcase"_qs, u"#1A2842"_qs, PersonaTone::professional, PersonaFormality::formal,
            PersonaLength::standard, true, true, false,
            u"Write clearly and concisely for a business audience. Avoid slang."_qs, 0),
        make(u"Casual"_qs, u"Relaxed and conversational. Great for messages and informal notes."_qs, u"bubble.left"_qs,
            u"#E8663A"_qs, PersonaTone::casual, PersonaFormality::informal, PersonaLength::standard, false, false,
            false, QString(), 1),
        make(u"Executive"_qs, u"Decisive and authoritative. For leadership communication."_qs, u"crown"_qs,
            u"#7B5EA7"_qs, PersonaTone::executive, PersonaFormality::formal, PersonaLength::concise, true, true, false,
            u"Be direct and decisive. Lead with the action or conclusion."_qs, 2),
        make(u"Creative"_qs, u"Vivid and expressive. For storytelling and creative writing."_qs, u"paintbrush"_qs,
            u"#2D6A4F"_qs, PersonaTone::creative, PersonaFormality::neutral, PersonaLength::expansive, false, false,
            true, u"Use vivid, expressive language. Embrace personality and texture."_qs, 3),
    };
}
