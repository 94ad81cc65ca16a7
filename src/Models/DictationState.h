#pragma once

#include <QString>

// Where the dictation stands. Two states are equal when they are the same case; two error
// states only when their messages are equal too.
class DictationState
{
public:
    enum class Kind { idle, listening, processing, inserted, error };

    static DictationState idle() { return DictationState(Kind::idle); }
    static DictationState listening() { return DictationState(Kind::listening); }
    static DictationState processing() { return DictationState(Kind::processing); }
    static DictationState inserted() { return DictationState(Kind::inserted); }
    // The dictation failed; the message is the sentence shown to the user.
    static DictationState error(const QString &message) { return DictationState(Kind::error, message); }

    DictationState()
        : DictationState(Kind::idle)
    { }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The error's message; empty for the other cases.
    QString message() const { return m_message; }

    friend bool operator==(const DictationState &, const DictationState &) = default;

private:
    explicit DictationState(Kind kind, QString message = QString())
        : m_kind(kind)
        , m_message(std::move(message))
    { }

    Kind m_kind;
    QString m_message;
};
