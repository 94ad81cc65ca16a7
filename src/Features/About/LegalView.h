#pragma once

#include "Features/About/LegalPage.h"
#include "Features/About/LegalText.h"
#include "Utilities/Sheet.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QStringList>

#include <optional>

class PillButton;
class QKeyEvent;
class QVBoxLayout;

// One page switch of the legal reader: the page's title on a capsule, ink with white text when
// it is the page shown, white with body text otherwise. Checkable, so assistive technology hears
// which one is selected; Space, Return and Enter press it.
class LegalTabButton final : public QAbstractButton
{
    Q_OBJECT
public:
    LegalTabButton(LegalPage page, QWidget *parent = nullptr);

    LegalPage page() const { return m_page; }
    QFont labelFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LegalPage m_page;
};

// The reader's document, scrolling. Holding nothing that takes the keyboard, it takes the
// keyboard itself, as a text box does, shows the shared ring round the page while it has it, and
// is read by assistive technology as a document.
class LegalDocumentArea final : public QScrollArea
{
    Q_OBJECT
public:
    explicit LegalDocumentArea(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// The reader of the built-in legal texts, shown as a sheet over the window of the view that
// presents it: a header with the two page tabs and "Done" (also Escape), and under it the
// document in a scrolling column of selectable text, at most 620 px wide and centred. It takes
// 700 × 720 where the window has the room and shrinks with the window, never below 620 × 520.
// Presented from a window too small to hold it at that least size (a sign-in sheet), it comes as
// a window of its own over that window, as large as the screen allows, never cut by the window.
// The document has the keyboard when the reader opens and is a Tab stop of its own. Up and Down,
// Page Up and Page Down, Home and End (also with Ctrl) scroll it wherever the keyboard is in the
// reader, and Space (Shift+Space back) where it is not on a button, which Space presses.
class LegalView final : public Sheet
{
    Q_OBJECT
public:
    explicit LegalView(LegalPage page, QWidget *presenter = nullptr);

    LegalPage page() const { return m_page; }
    void setPage(LegalPage page);
    const LegalDocument &document() const;

    LegalTabButton *tabButton(LegalPage page) const;
    PillButton *doneButton() const { return m_done; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The column holding the document: the title, "Last updated …", the intro and the sections.
    QWidget *column() const { return m_column; }

    // How a paragraph is shown: its lines without their "- " when every line (split at "\n",
    // empty ones kept) begins with "- ", which makes it a bullet list; none for plain text.
    static std::optional<QStringList> bulletLines(const QString &paragraph);

    QSize sizeHint() const override;
    // Its size in a window whose content is `room`: the ideal size where it fits with the sheets'
    // margin, else what fits, but never below the least size.
    static QSize fitting(QSize room);
    // Whether a window whose content is `room` holds it at its least size, with the sheets' margin.
    static bool fitsIn(QSize room);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitWindow();

    void fillColumn();
    QWidget *paragraph(const QString &text, QWidget *parent) const;

    LegalPage m_page;
    QList<LegalTabButton *> m_tabs;
    PillButton *m_done = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
};
