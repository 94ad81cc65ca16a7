#pragma once

#include "Models/RewriteAction.h"

#include <QAbstractButton>
#include <QColor>
#include <QTextEdit>

class Spinner;

// The pieces of a session's detail: texts, the rewrite buttons and the words tile's figures.
namespace SessionDetail {

// The title of a rewrite ("Make Shorter") and its symbol, as its button shows them.
QString title(RewriteAction action);
QString symbol(RewriteAction action);

// The speech-length line: "Quick dictation" below one second (or for no number at all),
// otherwise the seconds rounded half away from zero, "%lld seconds of speech" in the locale's
// digits. A length too large for a 64-bit count reads as the largest one.
QString speechLength(double seconds);

} // namespace SessionDetail

// A text the user can read, select and copy but not change, in one style and colour with extra
// space between lines. Without a line limit it scrolls (no scroll bars) inside the room it gets;
// with one it is as tall as its text up to that many lines, and ends the last one with "…" when
// there is more. Selecting all takes the whole text, also what the limit hides.
class SessionDetailText final : public QTextEdit
{
    Q_OBJECT
public:
    // `background` is what the text lies on (the ellipsis covers the cut line's end with it).
    SessionDetailText(const QFont &font, const QColor &color, const QColor &background, qreal lineSpacing,
        int maxLines = 0, QWidget *parent = nullptr);

    // Shows `text` in the style (a plain setPlainText() would drop the line spacing).
    void setShownText(const QString &text);
    // The text is cut: it has more lines than the limit at the present width.
    bool isCut() const;
    int maxLines() const { return m_maxLines; }

    bool hasHeightForWidth() const override { return m_maxLines > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The lines of the text at `width`, and the height that `lines` of them take.
    int lineCount(int width) const;
    int heightOfLines(int width, int lines) const;

    void applyLineSpacing();

    QColor m_color;
    qreal m_lineSpacing;
    int m_maxLines;
};

// One button of the rewrite tile: the action's symbol (a spinner while it runs) and title on a
// rounded rectangle, ink with white text when its rewrite is the one shown, paper otherwise.
class SessionRewriteButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SessionRewriteButton(RewriteAction action, QWidget *parent = nullptr);

    RewriteAction action() const { return m_action; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    Spinner *spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Only the view says which rewrite is on show: a click does not check the button.
    void nextCheckState() override { }

private:
    QColor foreground() const;
    QRect iconRect() const;

    RewriteAction m_action;
    bool m_selected = false;
    bool m_running = false;
    Spinner *m_spinner;
};
