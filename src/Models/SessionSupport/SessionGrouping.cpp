/*
 * Filters dictation sessions by a search query and splits them into day sections. The query is
 * trimmed and folded once into a needle, which is then tried against the folded fields of each
 * session. Results share the session objects with the input list.
 */
#include "Models/SessionSupport/SessionGrouping.h"

#include "Models/SessionSupport/SessionSearch.h"

#include <QHash>

namespace {

// A missing name reads as empty text, which no non-empty needle can match.
QString fieldText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

} // namespace

bool SessionGrouping::matches(const DictationSession &session, const SessionSearch::Needle &needle)
{
    using SessionSearch::folded;
    // Fields are folded one at a time and the chain stops at the first hit, so later ones cost
    // nothing then.
    return needle.isIn(folded(session.cleanTranscript())) || needle.isIn(folded(session.rawTranscript()))
        || needle.isIn(folded(fieldText(session.appName()))) || needle.isIn(folded(fieldText(session.personaName())));
}

QString SessionGrouping::searchText(const DictationSession &session)
{
    const QChar separator(SessionSearch::fieldSeparator);
    QString joined;
    const QString app = fieldText(session.appName());
    const QString voice = fieldText(session.personaName());
    // The 3 is for the separators. The sum is only a size hint, as folding can change a text's
    // length.
    joined.reserve(session.cleanTranscript().size() + session.rawTranscript().size() + app.size() + voice.size() + 3);
    joined += SessionSearch::folded(session.cleanTranscript());
    joined += separator;
    // A raw text equal to the clean one can find nothing the clean one does not.
    if (session.rawTranscript() != session.cleanTranscript())
        joined += SessionSearch::folded(session.rawTranscript());
    // Added even when the raw text was left out, so the fields keep their positions.
    joined += separator;
    joined += SessionSearch::folded(app);
    joined += separator;
    joined += SessionSearch::folded(voice);
    return joined;
}

SessionGrouping::Sessions SessionGrouping::matching(const Sessions &sessions, const QString &query)
{
    const QString trimmed = SessionSearch::trimmedQuery(query);
    if (trimmed.isEmpty())
        return sessions;
    const SessionSearch::Needle needle(SessionSearch::folded(trimmed));
    Sessions result;
    for (const std::shared_ptr<DictationSession> &session : sessions) {
        if (matches(*session, needle))
            result.append(session);
    }
    return result;
}

QList<SessionGrouping::DaySection> SessionGrouping::byDay(const Sessions &sessions, const SessionDates &dates)
{
    QList<DaySection> sections;
    // Holds positions rather than pointers, since appending a section can move the others in
    // memory.
    QHash<QDate, qsizetype> sectionOfDay;
    for (const std::shared_ptr<DictationSession> &session : sessions) {
        const QDate day = dates.day(session->timestamp());
        auto found = sectionOfDay.find(day);
        if (found == sectionOfDay.end()) {
            // The size is read before the append, so it is the index of the section added next.
            // Sessions on Tuesday, Monday, Tuesday give two sections, the first holding the first
            // and third session.
            found = sectionOfDay.insert(day, sections.size());
            sections.append(DaySection { day, dates.dayLabel(day), {} });
        }
        sections[*found].sessions.append(session);
    }
    return sections;
}
