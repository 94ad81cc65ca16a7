#pragma once

#include "Features/Personas/VoiceEditorPieces.h"
#include "Utilities/Sheet.h"

#include <QList>
#include <QStringList>

// One symbol of the icon picker: the symbol on a clear square, or white on ink when it is the
// voice's icon. Its accessible name is the symbol's name.
class IconCell final : public PageButton
{
    Q_OBJECT
public:
    IconCell(const QString &symbol, bool selected, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return { 36, 36 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_selected;
};

// The grid of symbols a voice's icon is chosen from, a popover hanging from the icon. A click
// outside closes it without reaching what was clicked, so the click on the icon that closes it
// does not open it again.
class IconPickerView final : public Sheet
{
    Q_OBJECT
public:
    // `selected`: the voice's icon now (compared exactly); `parent` presents the popover.
    IconPickerView(const QString &selected, QWidget *parent);

    // The 28 symbols, in grid order.
    static const QStringList &icons();
    // What the icon of `symbol` shows ("Speech bubble"), as a screen reader says it.
    static QString iconName(const QString &symbol);
    static constexpr int width = 270;

    QList<IconCell *> cells() const { return m_cells; }
    // Shows the popover under `anchor`, inside its window, with the focus on the chosen symbol.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    // A symbol was clicked; the popover closes after it.
    void picked(const QString &symbol);
    // The popover went away, whichever way.
    void dismissed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QList<IconCell *> m_cells;
};
