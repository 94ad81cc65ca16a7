#pragma once

#include "Features/Settings/SettingsSection.h"
#include "Utilities/TavroSwitch.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class BrandLabel;

// An on/off row of a settings pane: a bold title over an optional muted detail that wraps, and a
// TavroSwitch at the trailing end, vertically centred. Only the switch reacts to clicks; a flip
// is announced by toggled() and the owner stores it (the switch shows what it is given).
class SettingRow final : public QWidget
{
    Q_OBJECT
public:
    SettingRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isOn() const;
    // Shows `on` without announcing it (the setting changed elsewhere).
    void setOn(bool on);
    void setDetail(const QString &detail);
    TavroSwitch *toggle() const { return m_switch; }
    BrandLabel *detailLabel() const { return m_detail; }

Q_SIGNALS:
    // The user flipped the switch to `on`.
    void toggled(bool on);

private:
    QString m_title;
    BrandLabel *m_detail = nullptr;
    TavroSwitch *m_switch;
};

// One entry of the settings sidebar: the section's symbol in a 22 px column and its title on
// one line (shrinking to 0.85 of its size before it is cut), on an orange rounded rectangle with
// white content when selected, on paper while hovered, else bare. The whole rectangle is the
// button; assistive technology reads it as selected while it is.
class SidebarRow final : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarRow(SettingsSection section, bool selected, QWidget *parent = nullptr);

    SettingsSection section() const { return m_section; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }
    bool isHovering() const { return m_hovering; }
    // The title's font as drawn at the current width.
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override { } // the settings view decides what is selected

private:
    SettingsSection m_section;
    bool m_hovering = false;
};
