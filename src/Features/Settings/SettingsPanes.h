#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

class BrandLabel;
class Clock;
class HotkeyManager;
class QLabel;

// The pieces the settings panes are made of beyond the shared components.

// The Shortcuts pane's test line: a dot and "Press your shortcut to test it", turning green with
// "Heard it. That shortcut works." for 2.5 s after a press of either shortcut. It looks again on
// every press and every 0.4 s while it is on screen; hidden, its timer stops.
class TriggerTest final : public QWidget
{
    Q_OBJECT
public:
    TriggerTest(HotkeyManager &hotkeys, Clock &clock, QWidget *parent = nullptr);

    bool isHeard() const { return m_heard; }
    QString text() const;
    bool isTicking() const { return m_timer.isActive(); }
    static constexpr int tickMs = 400;

public Q_SLOTS:
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    HotkeyManager &m_hotkeys;
    Clock &m_clock;
    QTimer m_timer;
    bool m_heard = false;
    QWidget *m_dot;
    BrandLabel *m_label;
};

// One of the Accuracy pane's two large choices: a symbol and a check mark over a title and a
// detail, ink with white text and an orange border when selected, white otherwise. The whole
// rounded card is the button; assistive technology reads it as selected while it is.
class EngineCard final : public QAbstractButton
{
    Q_OBJECT
public:
    EngineCard(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    void setDetail(const QString &detail);
    QString detail() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // How strong its symbol, title and mark are drawn while it is disabled.
    static constexpr qreal disabledOpacity = 0.4;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { } // the pane decides what is selected
    bool hitButton(const QPoint &pos) const override;

private:
    void restyle();
    QLabel *m_symbol;
    QLabel *m_mark;
    BrandLabel *m_title;
    BrandLabel *m_detail;
};

// A pop-up picker of the panes. A wheel turned over it scrolls the pane instead of changing the
// choice.
class SettingsPicker final : public QComboBox
{
    Q_OBJECT
public:
    explicit SettingsPicker(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
