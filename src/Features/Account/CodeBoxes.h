#pragma once

#include "Utilities/Animation.h"

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

// The six boxes of the sign-in code. They only show: the typing goes into one text field lying
// invisibly over the whole row (named "6-digit sign-in code" for assistive technology, which
// hears that one field and not the boxes), so a click anywhere on the row focuses it and a paste
// keeps its digits. Box i shows the i-th digit of the cleaned code; an orange ring marks the
// first empty box (the last once all six are there) while the ring is on: always with
// `highlight` true, never with false, else while the field has the focus.
class CodeBoxes final : public QWidget
{
    Q_OBJECT
public:
    explicit CodeBoxes(std::optional<bool> highlight = std::nullopt, QWidget *parent = nullptr);

    // The hidden field, holding the text as typed; the form owns what is in it.
    QLineEdit *field() const { return m_field; }
    QString code() const { return m_field->text(); }
    // What box `index` shows: a digit or nothing.
    QString digit(int index) const;
    // The box wearing the ring, if any.
    std::optional<int> activeIndex() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRectF boxRect(int index) const;
    void refreshRing();

    std::optional<bool> m_highlight;
    QLineEdit *m_field;
    std::array<std::unique_ptr<AnimatedValue>, 6> m_ring;
};
