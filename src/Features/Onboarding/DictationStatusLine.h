#pragma once

#include "Models/DictationState.h"

#include <QString>
#include <QWidget>

class BrandLabel;
class QLabel;
class Spinner;
class StatusDot;

// The one-line live status of a try-out dictation, under which the user's test box sits: a dot
// while listening, a spinner while writing, the pipeline's error, the success line once a
// dictation in this screen produced text, or the idle hint. The setup and the shortcut prompt
// each have their own table: only the setup's idle line looks at the shortcut's registration.
// Assistive technology reads it by the text it shows.
class DictationStatusLine final : public QWidget
{
    Q_OBJECT
public:
    enum class Table { setup, prompt };
    enum class Face { listening, writing, error, success, ready, inactive, tryIt };

    // Which face `table` shows for the pipeline's state, the screen's test result and the
    // shortcut's registration.
    static Face face(Table table, const DictationState &state, const QString &testResult, bool registered);
    // The text of a face; an error shows the pipeline's own message.
    static QString text(Face face, const QString &errorMessage = QString());

    explicit DictationStatusLine(Table table, QWidget *parent = nullptr);

    void setState(const DictationState &state, const QString &testResult, bool registered);
    Face currentFace() const { return m_face; }
    QString text() const;

    StatusDot *dot() const { return m_dot; }
    Spinner *spinner() const { return m_spinner; }
    QLabel *symbol() const { return m_symbol; }
    BrandLabel *label() const { return m_label; }

private:
    Table m_table;
    Face m_face = Face::tryIt;
    StatusDot *m_dot;
    Spinner *m_spinner;
    QLabel *m_symbol;
    BrandLabel *m_label;
};
