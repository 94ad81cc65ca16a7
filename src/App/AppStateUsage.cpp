/*
 * Gathers the facts of a dictation that unlocks and anonymous counts are judged by, and passes the
 * counts on to the analytics. The shorter overloads only choose where the dictation and its
 * application come from, the one in front or the one handed in, and meet in one gathering method.
 * For the counts the text is reduced to its number of words.
 */
#include "App/AppState.h"

#include "App/Dictation.h"
#include "Foundation/Clock.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Services/Account/WordCounter.h"
#include "Services/Analytics/UsageAnalytics.h"

namespace {

bool isMouseButton(const KeyCombo &combo)
{
    return combo.kind().kindCase == KeyCombo::Kind::mouseButton;
}

} // namespace

UsageFacts AppState::usageFacts(double duration) const
{
    return usageFacts(duration, m_flow->inFront(), m_display.appContext());
}

UsageFacts AppState::usageFacts(double duration, const Dictation &dictation) const
{
    return usageFacts(duration, &dictation, dictation.appContext);
}

UsageFacts AppState::usageFacts(
    double duration, const Dictation *dictation, const std::optional<ActiveAppContext> &context) const
{
    // A length above 0 is a real dictation; 0 asks only for what stands whatever is dictated.
    const bool dictated = duration > 0;
    // With a duration of 0 in raw mode, wordForWord stays false and no application or voice is
    // named, yet the dictionary count and the mouse shortcut are still filled in.
    UsageFacts facts;
    facts.wordForWord = dictated && m_selectedOutputMode == OutputMode::raw;
    facts.translated = dictation && dictation->translated;
    facts.locked = dictation && dictation->locked;
    facts.seconds = duration;
    if (dictated && context)
        facts.appBundleID = context->bundleIdentifier;
    // Only the built-in voices are named: a voice of the user's own stays private.
    if (const std::shared_ptr<Persona> voice = effectivePersona(); dictated && voice && voice->isBuiltIn())
        facts.voiceName = voice->name();
    if (m_modelContext) {
        // Each count has its own try, so a failed read of the dictionary does not cost the answer
        // about custom voices.
        try {
            facts.dictionaryWords = m_modelContext->fetchCount<DictionaryEntry>();
        } catch (const StoreError &) {
            facts.dictionaryWords = 0;
        }
        try {
            facts.hasCustomVoice = m_modelContext->fetchCount<Persona>(key(&Persona::isBuiltIn) == false) > 0;
        } catch (const StoreError &) {
            facts.hasCustomVoice = false;
        }
    }
    const std::optional<KeyCombo> secondary = m_hotkeyManager->secondaryCombo();
    facts.hasMouseShortcut = isMouseButton(m_hotkeyManager->currentCombo()) || (secondary && isMouseButton(*secondary));
    return facts;
}

void AppState::recordAnonymousCounts(const QString &text, double duration)
{
    recordAnonymousCounts(text, usageFacts(duration));
}

void AppState::recordAnonymousCounts(const QString &text, const UsageFacts &facts)
{
    // Checked here too, because the overload that takes a duration arrives without having asked.
    if (!m_analytics.isSharing())
        return;
    const double duration = facts.seconds;
    // True for the user's own voices as well, whose names the facts leave out.
    const bool usedVoice = effectivePersona() != nullptr;
    m_analytics.recordDictation(
        WordCounter::wordCount(text), duration, UsageAnalytics::features(facts, usedVoice), m_clock.now());
}

bool AppState::lockedThisDictation() const
{
    const Dictation *dictation = m_flow->inFront();
    return dictation && dictation->locked;
}

bool AppState::translatedThisDictation() const
{
    const Dictation *dictation = m_flow->inFront();
    return dictation && dictation->translated;
}
