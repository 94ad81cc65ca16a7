#pragma once

#include "Utilities/TavroSwitch.h"

#include <QWidget>

#include <optional>

class BrandLabel;

// An on/off row: a bold title over an optional muted detail on the leading side, and the small
// switch at the trailing end that writes the setting at once (isOnChanged). The switch carries
// the title as its accessible name.
class ToggleRow final : public QWidget
{
    Q_OBJECT
public:
    ToggleRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isOn() const;
    void setOn(bool on);
    TavroSwitch *toggle() const { return m_switch; }
    BrandLabel *detailLabel() const { return m_detail; }

Q_SIGNALS:
    void isOnChanged(bool on);

private:
    QString m_title;
    BrandLabel *m_detail = nullptr;
    TavroSwitch *m_switch;
};
