#pragma once

#include "Utilities/Sheet.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

class BrandLabel;
class QLabel;
class QVBoxLayout;

// A failure told in place: the "exclamationmark.circle" symbol and the text, 12 semibold in
// blush ink, wrapping. Hidden while there is no text.
class ErrorLine final : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorLine(QWidget *parent = nullptr);

    void setMessage(const std::optional<QString> &message);
    std::optional<QString> message() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel *m_symbol;
    BrandLabel *m_text;
};

// The frame of the account sheets: a fixed-width card on paper, padded on every edge, shown as a
// sheet over its window (Sheet), whose height follows its content. Return anywhere but on a
// button runs the sheet's default action. A sheet that cannot be dismissed has no close button
// and ignores Escape and the window's close; it goes only when its presenter's condition changes.
class AccountSheet : public Sheet
{
    Q_OBJECT
public:
    bool isDismissible() const { return m_dismissible; }
    QVBoxLayout *content() const { return m_content; }

    void reject() override;

protected:
    AccountSheet(int width, int padding, int spacing, bool dismissible, QWidget *parent);

    // The header of the sheets that cannot be dismissed: the wordmark in ink, then the mascot's
    // face in a `faceSide` square, 12 px apart.
    void addWordmarkHeader(qreal wordmarkSize, int faceSide);
    // What Return does; nothing by default.
    virtual void defaultAction() { }
    // Sets the height for the content as it now stands.
    void fitHeight();

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_dismissible;
    QVBoxLayout *m_content;
};
