#pragma once

#include <QAbstractButton>

// One choice of the shortcut recorder: a capsule with its title in bold, orange and white when
// it is the chosen one, dark and dim otherwise. It is checkable, but clicking it does not flip
// the check: the owner checks the chip that matches the shortcut. Assistive technology reads it
// as a button that is selected when checked. It takes Tab focus and acts on Space, Return and
// Enter.
class PresetChip final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PresetChip(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override { }
    void checkStateSet() override;
};
