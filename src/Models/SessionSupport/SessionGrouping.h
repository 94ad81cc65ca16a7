#pragma once

#include "Models/DictationSession.h"
#include "Models/SessionSupport/SessionDates.h"
#include "Models/SessionSupport/SessionSearch.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>

// The history's search filter and its day sections. Both keep the records they are given (the
// same objects, in their incoming order) and never sort.
namespace SessionGrouping {

using Sessions = QList<std::shared_ptr<DictationSession>>;

// The sessions whose clean text, raw text, application name or voice name holds the query
// (spaces and tabs around it trimmed) as SessionSearch compares text. An empty query keeps all.
Sessions matching(const Sessions &sessions, const QString &query);
// Whether one session matches a query already trimmed and folded.
bool matches(const DictationSession &session, const SessionSearch::Needle &needle);
// The searched fields of a session, folded and joined, for searching many times.
QString searchText(const DictationSession &session);

struct DaySection
{
    QDate day;
    QString label;
    Sessions sessions;
};

// One section per calendar day, in the order of each day's first session. Days are keyed by
// date, so two days of different years never share a section even when their titles would.
QList<DaySection> byDay(const Sessions &sessions, const SessionDates &dates = SessionDates::current());

} // namespace SessionGrouping
