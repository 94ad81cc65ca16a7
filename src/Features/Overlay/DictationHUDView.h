#pragma once

#include "App/AppState.h"
#include "Features/Overlay/HUDContent.h"

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class CardHUD;
class Clipboard;
class Clock;
class MiniHUD;

// The overlay panel's root: the mini capsule or the card, as the user's overlay style says, with
// a clear margin of 30 px on every side that holds the shadow. It paints what lies behind the
// content: the shadow (a blurred picture kept per size), the capsule or card itself and the
// recording dot's halo.
class DictationHUDView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int margin = 30;

    DictationHUDView(AppState &state, Clock &clock, Clipboard &clipboard, QWidget *parent = nullptr);

    AppState::HUDStyle style() const { return m_style; }
    HUDContent *content() const { return m_content; }
    MiniHUD *mini() const;
    CardHUD *card() const;

    // Without a compositor the window is cut to the content's shape and casts no shadow.
    void setShadowEnabled(bool enabled);
    bool shadowEnabled() const { return m_shadowEnabled; }
    // The capsule or card, in this widget's coordinates (empty when nothing is shown).
    QRegion contentRegion() const;

    // What the overlay says of the dictation now, for assistive technology: listening, writing,
    // the result, or what went wrong; nothing while idle.
    QString statusText() const;
    // The failure the overlay tells now (what went wrong, or why the words went out
    // untranslated), which a screen reader hears as a notification; empty when none.
    QString noticeText() const;
    // The buttons shown now (the card's cancel, copy and translation chip).
    QList<QWidget *> shownButtons() const;
    // What reads the failure told now to assistive technology (a notification).
    QWidget *noticeWidget() const { return m_notice; }

    // Reads the overlay style again (changing the content when it changed) and what the
    // application state does not announce.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void makeContent();
    void placeContent();
    QPixmap background() const;

    AppState &m_state;
    Clock &m_clock;
    Clipboard &m_clipboard;
    AppState::HUDStyle m_style;
    QPointer<HUDContent> m_content;
    QWidget *m_notice = nullptr;
    bool m_shadowEnabled = true;
    mutable QString m_backgroundKey;
    mutable QPixmap m_background;
};
