#pragma once

#include "Features/Overlay/HUDContent.h"
#include "Models/DictationState.h"
#include "Utilities/OverlayText.h"
#include "Utilities/WaveBars.h"

#include <QPointer>

class AppState;
class QHBoxLayout;

// The compact overlay: a dark capsule saying in one line what the dictation is doing. Listening:
// the recording dot, the newest 14 levels, a lock while recording is locked on, and "→ ES" while
// translating; processing: the writing dots and "Writing" (in the target language); inserted:
// a check and "Inserted" or "Copied" on forest green; an error: its message in at most two lines
// of 260 px. Idle shows nothing.
class MiniHUD final : public HUDContent
{
    Q_OBJECT
public:
    explicit MiniHUD(AppState &state, QWidget *parent = nullptr);

    QSize fittingSize() const override;
    QPainterPath backgroundShape() const override;
    qreal cornerRadius() const override;
    void refresh() override;

    QStringList itemNames() const;
    // The row's text: the writing or result line, the message or the translation chip.
    QString text() const;
    WaveBars *levelBars() const { return m_bars; }
    OverlayText *message() const { return m_message; }

    // The levels the bars show: the newest 14 of `levels`.
    static QList<double> shownLevels(const QList<double> &levels);
    static QString chipText(const AppState &state);
    static QString writingText(const AppState &state);
    static QString resultText(const AppState &state);

private:
    void rebuild();
    // A message wrapped at the row's width into at most `maxLines` (0: as many as it needs).
    OverlayText *messageText(const QString &text, int maxLines);

    AppState &m_state;
    QHBoxLayout *m_outer;
    QPointer<QWidget> m_row;
    QHBoxLayout *m_items = nullptr;
    QPointer<WaveBars> m_bars;
    QPointer<OverlayText> m_message;
    QString m_text;
    DictationState m_shown;
    bool m_locked = false;
};
