/*
 * Keeps the stored voices in line with the built-in set and decides which voice is active. Seeding
 * has to come before restoring on an empty store, since restoring can only pick from what is
 * stored. A voice the user chooses is made active and its id written to the settings, where the
 * next restore looks for it. A voice picked from the application in front takes the same path to
 * becoming active, but its id is not written there, so the user's own choice is what a later
 * restore reads.
 */
#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Models/DefaultPersonas.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"

#include <QHash>

namespace {

// The application keywords of each built-in voice, tried in this order; the first group with a
// keyword anywhere in the lower-cased name and identifier wins.
struct KeywordGroup
{
    QString voice;
    QStringList keywords;
};

const QList<KeywordGroup> &keywordGroups()
{
    // Allocated once and deliberately not deleted, so no destructor runs at exit while something
    // might still read it. Keywords must be lower case, as the text they are sought in is
    // lower-cased. Group order decides between matches: an application called "Notion Calendar"
    // with no identifier gets Executive through "calendar", before "notion" in the last group is
    // tried.
    static const QList<KeywordGroup> &groups = *new QList<KeywordGroup> {
        { u"Creative"_qs,
            { u"pages"_qs, u"word"_qs, u"docs"_qs, u"ulysses"_qs, u"bear"_qs, u"obsidian"_qs, u"notes"_qs,
                u"ia writer"_qs } },
        { u"Casual"_qs, { u"messages"_qs, u"discord"_qs, u"slack"_qs, u"whatsapp"_qs, u"telegram"_qs, u"signal"_qs } },
        { u"Executive"_qs, { u"keynote"_qs, u"powerpoint"_qs, u"calendar"_qs, u"linear"_qs, u"asana"_qs, u"jira"_qs } },
        { u"Professional"_qs,
            { u"mail"_qs, u"outlook"_qs, u"gmail"_qs, u"xcode"_qs, u"cursor"_qs, u"visual studio code"_qs, u"code"_qs,
                u"terminal"_qs, u"notion"_qs, u"safari"_qs, u"chrome"_qs } },
    };
    return groups;
}

FetchDescriptor<Persona> allVoices()
{
    return FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } };
}

// The text form the settings keep a voice's id in: upper-case hexadecimal with hyphens.
QString uuidString(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Accepts only the 36-character form without braces; an empty or missing setting fails the length
// check and gives none. QUuid reports unreadable text as the null id, so a null result counts as
// an id only when the text really is the null id written out.
std::optional<QUuid> uuidFromString(const QString &text)
{
    static const QString &nil = *new QString(uuidString(QUuid()));
    if (text.size() != nil.size())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != nil)
        return std::nullopt;
    return id;
}

// For changes that may be lost without harm to the caller: a StoreError is dropped and the caller
// carries on with the voices as they are in memory.
void saveIgnoringFailure(ModelContext &context)
{
    try {
        context.save();
    } catch (const StoreError &) { }
}

} // namespace

void AppState::seedDefaultPersonasIfNeeded()
{
    if (!m_modelContext)
        return;
    QList<std::shared_ptr<Persona>> stored;
    try {
        stored = m_modelContext->fetch(allVoices());
    } catch (const StoreError &error) {
        // Not knowing what is stored, inserting the built-in voices could only duplicate them.
        qCWarning(Logger::persistence, "Built-in personas not reconciled, voices could not be read: %s",
            qUtf8Printable(error.description()));
        return;
    }
    // Voices may share a name; the first by sort order stands for a built-in one.
    QHash<QString, std::shared_ptr<Persona>> byName;
    for (const std::shared_ptr<Persona> &voice : std::as_const(stored)) {
        // QHash::insert replaces an existing value, so without this check the last voice of a name
        // would win instead of the first.
        if (!byName.contains(voice->name()))
            byName.insert(voice->name(), voice);
    }

    long inserted = 0;
    long repaired = 0;
    const QDateTime now = m_clock.now();
    for (const std::shared_ptr<Persona> &builtIn : DefaultPersonas::all(m_clock)) {
        // Matching is by name alone: a stored voice with a built-in name is brought into line with
        // it, whether or not it was marked as built in.
        if (const std::shared_ptr<Persona> voice = byName.value(builtIn->name())) {
            if (reconcileBuiltInPersona(*voice, *builtIn, now))
                ++repaired;
        } else {
            m_modelContext->insert(builtIn);
            ++inserted;
        }
    }
    // When everything already matches, a run neither saves nor logs, so it can be repeated at no
    // cost to the store.
    if (inserted == 0 && repaired == 0)
        return;
    saveIgnoringFailure(*m_modelContext);
    qCInfo(Logger::app, "%s: inserted %ld, repaired %ld", personasReconciledLog, inserted, repaired);
}

// Overwrites the stored voice's fields with the built-in definition wherever they differ,
// including edits made to them. The id and the last-used time are not touched, so a saved choice
// of this voice still finds it. The result tells the caller whether a save is needed.
bool AppState::reconcileBuiltInPersona(Persona &stored, const Persona &builtIn, const QDateTime &now)
{
    bool changed = false;
    // Takes member function pointers, so one lambda serves fields of different types; the setter
    // runs only on a difference, which keeps the modification date still when nothing changed.
    const auto copy = [&](auto getter, auto setter) {
        if ((stored.*getter)() != (builtIn.*getter)()) {
            (stored.*setter)((builtIn.*getter)());
            changed = true;
        }
    };
    copy(&Persona::personaDescription, &Persona::setPersonaDescription);
    copy(&Persona::iconName, &Persona::setIconName);
    copy(&Persona::colorHex, &Persona::setColorHex);
    copy(&Persona::toneRaw, &Persona::setToneRaw);
    copy(&Persona::formalityRaw, &Persona::setFormalityRaw);
    copy(&Persona::lengthRaw, &Persona::setLengthRaw);
    copy(&Persona::expandContractions, &Persona::setExpandContractions);
    copy(&Persona::stripFillerWords, &Persona::setStripFillerWords);
    copy(&Persona::addEmoji, &Persona::setAddEmoji);
    copy(&Persona::customInstruction, &Persona::setCustomInstruction);
    if (!stored.isBuiltIn()) {
        stored.setIsBuiltIn(true);
        changed = true;
    }
    copy(&Persona::sortOrder, &Persona::setSortOrder);
    if (changed)
        stored.setDateModified(now);
    return changed;
}

void AppState::restoreActivePersona()
{
    if (!m_modelContext) {
        assignActivePersona(nullptr);
        return;
    }
    std::shared_ptr<Persona> voice;
    try {
        const std::optional<QUuid> id
            = uuidFromString(m_defaults.stringValue(AppStateKeys::activePersonaID).value_or(QString()));
        // Without a readable id the first voice by sort order is taken. An id that no stored voice
        // has gives an empty list, and then no voice is active; there is no second fallback.
        const QList<std::shared_ptr<Persona>> found
            = id ? m_modelContext->fetch<Persona>(key(&Persona::id) == *id) : m_modelContext->fetch(allVoices());
        if (!found.isEmpty())
            voice = found.first();
    } catch (const StoreError &) { }
    assignActivePersona(voice);
}

void AppState::chooseVoice(const std::shared_ptr<Persona> &persona)
{
    // Raw mode delivers the transcript as it was heard, so a chosen voice would have no effect on
    // the text until the mode is changed.
    if (m_selectedOutputMode == OutputMode::raw)
        updateOutputMode(OutputMode::clean);
    setActivePersona(persona);
}

void AppState::setActivePersona(const std::shared_ptr<Persona> &persona)
{
    assignActivePersona(persona);
    if (persona) {
        persona->setLastUsedAt(m_clock.now());
        m_defaults.setValue(AppStateKeys::activePersonaID, uuidString(persona->id()));
    } else {
        // With the id gone, the next restore falls back to the first voice by sort order.
        m_defaults.remove(AppStateKeys::activePersonaID);
    }
    if (m_modelContext)
        saveIgnoringFailure(*m_modelContext);
}

void AppState::autoSelectPersonaIfNeeded(const std::optional<ActiveAppContext> &context)
{
    if (!m_autoDetectPersona || !context || !m_modelContext)
        return;
    const std::optional<QString> name = inferredPersonaName(*context);
    if (!name)
        return;
    std::shared_ptr<Persona> voice;
    try {
        const QList<std::shared_ptr<Persona>> found = m_modelContext->fetch<Persona>(key(&Persona::name) == *name);
        if (found.isEmpty())
            return;
        voice = found.first();
    } catch (const StoreError &) {
        return;
    }
    // The inferred voice is already active: returning here avoids a new last-used time, a save and
    // a log line.
    if (m_activePersona && m_activePersona->id() == voice->id())
        return;
    assignActivePersona(voice);
    voice->setLastUsedAt(m_clock.now());
    saveIgnoringFailure(*m_modelContext);
    qCInfo(Logger::app, "%s %s", autoSelectedLog, qUtf8Printable(*name));
}

std::optional<QString> AppState::inferredPersonaName(const ActiveAppContext &context)
{
    // A missing name or identifier counts as empty; with both missing only the space is left,
    // which contains no keyword, and the result is none.
    const QString haystack
        = context.appName.value_or(QString()).toLower() + u' ' + context.bundleIdentifier.value_or(QString()).toLower();
    for (const KeywordGroup &group : keywordGroups()) {
        for (const QString &keyword : group.keywords) {
            if (haystack.contains(keyword))
                return group.voice;
        }
    }
    return std::nullopt;
}
