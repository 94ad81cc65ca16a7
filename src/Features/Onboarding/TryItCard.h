#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

class DictationStatusLine;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;

// The white card in which the user tries a dictation, the same in the setup's last step and in
// the prompt after sign-in: a status row (the status line, then whatever the screen adds at
// its end) over a text box with a placeholder. While the box has the focus the card is ringed in
// ink at a quarter opacity; the ring is drawn inside the card, so the layout never moves.
// Assistive technology reads the box as "Test box", with the placeholder as its description.
class TryItCard final : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        qreal fontSize;
        int boxHeight;
        QMargins padding;
        QString placeholder;
    };

    TryItCard(const Style &style, DictationStatusLine *status, QWidget *parent = nullptr);

    // The text a finished try-out leaves in the box: none when the box already holds the
    // delivered text (the insertion typed it there), else the box's text with the delivered
    // text after one space, or the delivered text alone in an empty box.
    static std::optional<QString> withDelivered(const QString &box, const QString &delivered);

    QPlainTextEdit *box() const { return m_box; }
    DictationStatusLine *status() const { return m_status; }
    QHBoxLayout *statusRow() const { return m_statusRow; }
    QLabel *placeholder() const { return m_placeholder; }
    // While a dictation listens or writes, the placeholder stands aside even in an empty box.
    void setDictating(bool dictating);
    bool isPlaceholderShown() const;
    bool isRinged() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPlaceholder();

    QPlainTextEdit *m_box;
    DictationStatusLine *m_status;
    QHBoxLayout *m_statusRow;
    QLabel *m_placeholder;
    bool m_dictating = false;
};
