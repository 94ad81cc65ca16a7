#pragma once

#include <QColor>
#include <QLabel>

#include <optional>

// A line of text in the text style (size, weight, tracking) and a colour; without a colour it
// takes the surrounding foreground. Its accessible name is its text.
class BrandLabel : public QLabel
{
    Q_OBJECT
public:
    BrandLabel(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
        const std::optional<QColor> &color, QWidget *parent = nullptr);

    // The same, wrapping onto as many lines as it needs.
    static BrandLabel *wrapping(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
        const std::optional<QColor> &color, QWidget *parent = nullptr);
    // The same, on one line that ends in "…" where it is given less width than its text needs;
    // it asks for its text's width but makes do with none. Its text and name stay whole.
    static BrandLabel *eliding(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
        const std::optional<QColor> &color, QWidget *parent = nullptr);

    // The text as drawn now: the whole text, or for an eliding label what its width leaves of it.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_elides = false;
};

// A tile's caption: 13 semibold.
class TileLabel final : public BrandLabel
{
    Q_OBJECT
public:
    TileLabel(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// A small heading: upper case, 11 bold, spaced 0.7 px.
class MicroLabel final : public BrandLabel
{
    Q_OBJECT
public:
    MicroLabel(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// A page's title (44 heavy, tracked −0.04, in the surrounding foreground) over an optional
// subtitle (13 regular, muted), 6 px apart.
class PageTitle final : public QWidget
{
    Q_OBJECT
public:
    PageTitle(const QString &title, const std::optional<QString> &subtitle, QWidget *parent = nullptr);

    BrandLabel *titleLabel() const { return m_title; }
    BrandLabel *subtitleLabel() const { return m_subtitle; }

private:
    BrandLabel *m_title;
    BrandLabel *m_subtitle = nullptr;
};
