#pragma once

#include "Features/Overlay/HUDContent.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Models/DictationState.h"
#include "Services/TranslationTarget.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/WaveBars.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <optional>
#include <utility>

class AppState;
class Clipboard;
class Clock;
class QBoxLayout;
class QVBoxLayout;

// The translation switch of the card: a globe, and the target's code while translating, on an
// orange capsule (a dim one when off). Each click moves to the next target.
class TranslateChip final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TranslateChip(AppState &state, QWidget *parent = nullptr);

    // Reads the target again.
    void refresh();
    TranslationTarget target() const { return m_target; }
    static QString accessibleNameFor(TranslationTarget target);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool isOn() const { return m_target != TranslationTarget::off; }

    AppState &m_state;
    TranslationTarget m_target = TranslationTarget::off;
};

// The card's round cancel button: a dim cross on a raised circle.
class CancelButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CancelButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

// A placeholder line of text being written: `fraction` of the width it is given, 9 px high.
class SkeletonLine final : public QWidget
{
    Q_OBJECT
public:
    explicit SkeletonLine(qreal fraction, QWidget *parent = nullptr);
    qreal fraction() const { return m_fraction; }
    qreal lineWidth() const { return width() * m_fraction; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_fraction;
};

// The large overlay: a dark card 440 px wide. Listening: a header (recording mark, "Listening",
// the elapsed time, the translation switch, the voice and a cancel button), the newest words of
// the live transcript and the level bars with a hint. Processing: who is writing, three
// placeholder lines and the words heard. Inserted (on mint): where the text went, its words, a
// preview of three lines and Copy. An error: its whole message.
class CardHUD final : public HUDContent
{
    Q_OBJECT
public:
    CardHUD(AppState &state, Clock &clock, Clipboard &clipboard, QWidget *parent = nullptr);

    static constexpr int cardWidth = 440;

    QSize fittingSize() const override;
    QPainterPath backgroundShape() const override;
    qreal cornerRadius() const override { return 28; }
    void refresh() override;

    // What is shown, for tests and the gallery.
    QStringList headerItems() const;
    QString title() const { return m_title; }
    ElapsedClock *elapsedClock() const { return m_clock; }
    OverlayText *transcript() const { return m_transcript; }
    QString hint() const { return m_hint; }
    TranslateChip *translateChip() const { return m_chip; }
    CancelButton *cancelButton() const { return m_cancel; }
    QWidget *voiceChip() const { return m_voiceChip; }
    WaveBars *levelBars() const { return m_bars; }
    QString wordCountText() const { return m_wordCount; }
    QList<SkeletonLine *> skeletonLines() const;
    OverlayText *preview() const { return m_preview; }
    PillButton *copyButton() const { return m_copy; }
    OverlayText *message() const { return m_message; }

    // The live text as shown: the older words (dim, with a trailing space when any) and the
    // newest four; none for text without words. At most the last 26 words count.
    struct TranscriptTail
    {
        QString older;
        QString fresh;
    };
    static std::optional<TranscriptTail> transcriptTail(const QString &text);
    static QString hintText(const AppState &state);
    static QString writingLine(const AppState &state);
    static QString resultLine(const AppState &state);
    static QString wordsHeard(qint64 count);
    static QString words(qint64 count);
    static QString placeholder();

private:
    void rebuild();
    void updateTranscript();
    void updateWordCount();
    QWidget *listening();
    QWidget *processing();
    QWidget *inserted();
    QWidget *error(const QString &message);
    // The text colour of a result: the success's, or the warning's when the words went out
    // untranslated.
    QColor resultInk() const;
    // A column of the card's sections, 12 apart; a header row, 10 apart.
    static QWidget *stack(QVBoxLayout *&column);
    static QWidget *headerRow(QBoxLayout *&row);
    void copyPreview();

    AppState &m_state;
    Clock &m_clockSource;
    Clipboard &m_clipboard;
    QVBoxLayout *m_outer;
    QPointer<QWidget> m_body;
    DictationState m_shown;
    bool m_locked = false;

    QBoxLayout *m_header = nullptr;
    QString m_title;
    QString m_hint;
    QString m_wordCount;
    QPointer<ElapsedClock> m_clock;
    QPointer<OverlayText> m_transcript;
    QPointer<TranslateChip> m_chip;
    QPointer<CancelButton> m_cancel;
    QPointer<QWidget> m_voiceChip;
    QPointer<WaveBars> m_bars;
    QPointer<QLabel> m_wordCountLabel;
    QPointer<QLabel> m_hintLabel;
    QPointer<QWidget> m_skeleton;
    QPointer<OverlayText> m_preview;
    QPointer<PillButton> m_copy;
    QPointer<OverlayText> m_message;
};
