#pragma once

#include "Models/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One word of the personal dictionary: how it is written, and optionally how it sounds when
// spoken (as the recogniser would spell it) and the user's notes.
class DictionaryEntry final : public PersistentModel
{
public:
    DictionaryEntry(const QUuid &id, const QString &word, const std::optional<QString> &pronunciation,
        const std::optional<QString> &notes, const QDateTime &dateAdded);

    static const EntityDescription &entityDescription();
    const EntityDescription &entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid &value) { assign(m_id, value); }
    QString word() const { return m_word; }
    void setWord(const QString &value) { assign(m_word, value); }
    std::optional<QString> pronunciation() const { return m_pronunciation; }
    void setPronunciation(const std::optional<QString> &value) { assign(m_pronunciation, value); }
    std::optional<QString> notes() const { return m_notes; }
    void setNotes(const std::optional<QString> &value) { assign(m_notes, value); }
    QDateTime dateAdded() const { return m_dateAdded; }
    void setDateAdded(const QDateTime &value) { assign(m_dateAdded, value); }

private:
    DictionaryEntry() = default;

    QUuid m_id;
    QString m_word;
    std::optional<QString> m_pronunciation;
    std::optional<QString> m_notes;
    QDateTime m_dateAdded;
};
