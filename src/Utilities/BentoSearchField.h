#pragma once

#include <QWidget>

class QLineEdit;
class QLabel;
class QAbstractButton;

// The capsule search box above a searchable list: a magnifier, the text and, while there is
// any text, a clear button. It only edits the text; the screen that owns the text decides
// what it matches. Every keystroke reports the text at once.
class BentoSearchField final : public QWidget
{
    Q_OBJECT
public:
    // `width` is the text's own width; the magnifier, the clear button and the padding add to it.
    // The capsule is paper-coloured on a white tile (`onPaper`), white otherwise.
    BentoSearchField(const QString &prompt, qreal width, bool onPaper, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // The prompt shown while the field is empty; assistive technology reads it as the field's name.
    void setPrompt(const QString &prompt);
    QLineEdit *lineEdit() const { return m_edit; }
    QAbstractButton *clearButton() const { return m_clear; }
    bool isOnPaper() const { return m_onPaper; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_edit;
    QAbstractButton *m_clear;
    bool m_onPaper;
};
