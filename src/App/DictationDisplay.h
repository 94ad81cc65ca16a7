#pragma once

#include "Foundation/NotifyingAssign.h"
#include "Models/ActiveAppContext.h"
#include "Models/CompositionResponse.h"
#include "Models/DictationState.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

struct AudioChunk;

// What the overlay shows about the last dictation that reached the user.
struct InsertionSummary
{
    std::optional<QString> appName;
    qint64 words = 0;
    QString preview; // the delivered text, whole
    bool copiedOnly = false;
    // Why the words went out untranslated, when a translation was asked for and failed.
    std::optional<QString> untranslated;

    friend bool operator==(const InsertionSummary &, const InsertionSummary &) = default;
};

// What the screens show of the dictation in front: its state, its live text and meter, where it
// was begun and when, and what it delivered. The dictation flow writes it as the dictation moves;
// the screens read it through AppState, and the gallery fills it to draw a state. Every value
// notifies only when it changes (the output on every assignment). Main thread only.
class DictationDisplay final : public QObject
{
    Q_OBJECT

public:
    // How many recent levels the meter keeps.
    static constexpr int audioLevelCount = 28;
    // The meter level of one chunk, 0 (silence, -52 dBFS and below) to 1 (-18 dBFS and louder).
    static double audioLevel(const AudioChunk &chunk);

    DictationDisplay() = default;

    DictationState state() const { return m_state; }
    // Whether it changed.
    bool setState(const DictationState &state) { return assign(m_state, state, &DictationDisplay::stateChanged); }
    QString partialTranscript() const { return m_partialTranscript; }
    void setPartialTranscript(const QString &text)
    {
        assign(m_partialTranscript, text, &DictationDisplay::partialTranscriptChanged);
    }
    double currentAudioLevel() const { return m_currentAudioLevel; }
    void setCurrentAudioLevel(double level)
    {
        assign(m_currentAudioLevel, level, &DictationDisplay::currentAudioLevelChanged);
    }
    // The 28 most recent meter levels, oldest first.
    QList<double> audioLevels() const { return m_audioLevels; }
    void setAudioLevels(const QList<double> &levels)
    {
        assign(m_audioLevels, levels, &DictationDisplay::audioLevelsChanged);
    }
    std::optional<ActiveAppContext> appContext() const { return m_appContext; }
    void setAppContext(const std::optional<ActiveAppContext> &context)
    {
        assign(m_appContext, context, &DictationDisplay::appContextChanged);
    }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    void setStartedAt(const std::optional<QDateTime> &date)
    {
        assign(m_startedAt, date, &DictationDisplay::startedAtChanged);
    }
    std::optional<CompositionResponse> output() const { return m_output; }
    // The text the dictation actually delivered (inserted or copied): the output mode's text
    // after the filler-word pass and the suffix. Set together with the output, before
    // outputChanged, and cleared with it.
    std::optional<QString> deliveredText() const { return m_deliveredText; }
    void setOutput(
        const std::optional<CompositionResponse> &output, const std::optional<QString> &deliveredText = std::nullopt)
    {
        m_output = output;
        m_deliveredText = deliveredText;
        Q_EMIT outputChanged();
    }
    // Of the last dictation that reached the user, whichever was in front.
    std::optional<InsertionSummary> lastInsertion() const { return m_lastInsertion; }
    void setLastInsertion(const std::optional<InsertionSummary> &summary)
    {
        assign(m_lastInsertion, summary, &DictationDisplay::lastInsertionChanged);
    }

Q_SIGNALS:
    void stateChanged();
    void partialTranscriptChanged();
    void currentAudioLevelChanged();
    void audioLevelsChanged();
    void appContextChanged();
    void startedAtChanged();
    void outputChanged();
    void lastInsertionChanged();

private:
    template <class T> bool assign(T &field, const T &value, void (DictationDisplay::*changed)())
    {
        return assignNotifying(this, field, value, changed);
    }

    DictationState m_state;
    QString m_partialTranscript;
    double m_currentAudioLevel = 0;
    QList<double> m_audioLevels = QList<double>(audioLevelCount, 0.0);
    std::optional<ActiveAppContext> m_appContext;
    std::optional<QDateTime> m_startedAt;
    std::optional<CompositionResponse> m_output;
    std::optional<QString> m_deliveredText;
    std::optional<InsertionSummary> m_lastInsertion;
};
