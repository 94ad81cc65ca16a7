#pragma once

#include "Features/History/HomeFigures.h"
#include "Features/History/SessionListModel.h"
#include "Foundation/KeyCombo.h"
#include "Utilities/BrandLabel.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>

class AppRouter;
class BentoSearchField;
class CollectionArt;
class KeyCapRow;
class OverlayText;
class PillButton;
class ProgressBar;
class QLabel;
class QStackedWidget;
class Tile;
class TavryStage;

// The week chart: one column a day, a bar over the day's narrow weekday, every column as wide as
// the others, bottom-aligned in 58 points. Each column's tooltip gives its words; assistive
// technology reads the chart as one element.
class WeekBars final : public QWidget
{
    Q_OBJECT
public:
    explicit WeekBars(QWidget *parent = nullptr);

    void setDays(const QList<HomeFigures::DayBar> &days, const QLocale &locale = QLocale());
    const QList<HomeFigures::DayBar> &days() const { return m_days; }
    // The columns' frames at the chart's own scale (58 points high).
    QList<QRectF> columns(qreal width) const;
    // The bar's colour: track for a day without words, orange for today, ink otherwise.
    static QColor barColor(const HomeFigures::DayBar &day);
    QString toolTipAt(const QPoint &position) const;

    // Drawn at 80 % of 150 by 58, about its bottom centre.
    static constexpr qreal naturalWidth = 150;
    static constexpr qreal naturalHeight = 58;
    static constexpr qreal scale = 0.8;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QList<HomeFigures::DayBar> m_days;
    QLocale m_locale;
};

// A whole tile that is a button: a click anywhere on it, or Space, Return or Enter while it has
// the focus, clicks it. Its content fills it; the focus ring is drawn round its edge, over the
// content.
class HomeTileButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HomeTileButton(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }

private:
    QWidget *m_content;
    QWidget *m_ring;
};

// A text on one line that shrinks its font, down to `minimumScale` of its size, before it is cut
// off at the end.
class HomeFitLabel final : public QWidget
{
    Q_OBJECT
public:
    HomeFitLabel(
        const QString &text, const QFont &font, qreal minimumScale, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The font size the text is drawn at in the current width.
    qreal fittedSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    qreal m_minimumScale;
    QColor m_color;
};

// The hero tile: the window's own dictation control, on orange.
class HomeHero final : public QWidget
{
    Q_OBJECT
public:
    explicit HomeHero(QWidget *parent = nullptr);

    void show(const DictationState &state, bool handsFree, const KeyCombo &combo);

    PillButton *button() const { return m_button; }
    QLabel *hint() const;
    KeyCapRow *keyCaps() const { return m_keys; }
    HomeFitLabel *headline() const { return m_headline; }

private:
    PillButton *m_button;
    BrandLabel *m_hint;
    KeyCapRow *m_keys;
    HomeFitLabel *m_headline;
};

// The mascot-collection tile: the latest character on its stage, how many are collected and
// how far it is to the next.
class HomeTavryTile final : public QWidget
{
    Q_OBJECT
public:
    explicit HomeTavryTile(QWidget *parent = nullptr);

    void show(const HomeFigures::MascotTile &tile, const QLocale &locale = QLocale());

    HomeTileButton *button() const { return m_button; }
    CollectionArt *art() const { return m_art; }
    QLabel *count() const { return m_count; }
    OverlayText *title() const { return m_title; }
    ProgressBar *progress() const { return m_progress; }
    QLabel *remaining() const { return m_remaining; }

private:
    HomeTileButton *m_button;
    TavryStage *m_stage;
    QWidget *m_front;
    CollectionArt *m_art;
    BrandLabel *m_count;
    OverlayText *m_title;
    ProgressBar *m_progress;
    BrandLabel *m_remaining;
};

// The voice tile: what the next dictation's text becomes. A click opens the Voices tab.
class HomeVoiceTile final : public QWidget
{
    Q_OBJECT
public:
    explicit HomeVoiceTile(QWidget *parent = nullptr);

    void show(const HomeFigures::VoiceTile &tile);

    HomeTileButton *button() const { return m_button; }
    Tile *tile() const { return m_tile; }
    HomeFitLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    QLabel *icon() const { return m_icon; }

private:
    HomeTileButton *m_button;
    Tile *m_tile;
    QLabel *m_icon;
    HomeFitLabel *m_title;
    BrandLabel *m_subtitle;
};

// The statistics strip: this week's words beside the week chart, the typing and keystrokes
// saved, the words in all and the streak.
class HomeStatsStrip final : public QWidget
{
    Q_OBJECT
public:
    struct Figures
    {
        bool hasAccount = false;
        qint64 wordsThisWeek = 0;
        qint64 wordsAllTime = 0;
        qint64 streakDays = 0;
        QList<HomeFigures::DayBar> days;
    };

    explicit HomeStatsStrip(QWidget *parent = nullptr);

    void show(const Figures &figures, const QLocale &locale = QLocale());

    // The five cells' value and label texts, left to right.
    QList<std::pair<QString, QString>> cells() const;
    WeekBars *chart() const { return m_chart; }

private:
    WeekBars *m_chart;
    QList<std::pair<BrandLabel *, BrandLabel *>> m_cells;
};

// The recent tile's rows: the first sessions of the history's list (SessionListModel, with its
// search), no day headers, at most `limit` of them.
class HomeRecentModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit HomeRecentModel(SessionListModel &source, QObject *parent = nullptr);

    int limit() const { return m_limit; }
    void setLimit(int limit);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void rebuild();

    SessionListModel &m_source;
    QList<int> m_rows; // source rows
    int m_limit = 1;
};

// The rows of the recent tile: a click, Return or Enter on a row opens its session.
class HomeRecentList final : public QListView
{
    Q_OBJECT
public:
    explicit HomeRecentList(QWidget *parent = nullptr);

Q_SIGNALS:
    void opened(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The recent-sessions tile: as many of the newest sessions as fit, a search over all of them,
// and its no-results and empty states.
class HomeRecentTile final : public QWidget
{
    Q_OBJECT
public:
    enum class Body { rows, noResults, empty };

    HomeRecentTile(SessionListModel &sessions, QWidget *parent = nullptr);

    // The number of stored sessions, and whether the empty state says press or hold and names
    // which shortcut.
    void show(qint64 sessionCount, bool handsFree, const QString &shortcut, const QLocale &locale = QLocale());

    Body body() const;
    BentoSearchField *searchField() const { return m_search; }
    QAbstractButton *allSessions() const { return m_allSessions; }
    QAbstractButton *clearSearch() const { return m_clearSearch; }
    HomeRecentList *rows() const { return m_list; }
    HomeRecentModel *rowModel() const { return m_model; }
    OverlayText *noResultsLabel() const { return m_noResults; }
    QLabel *emptyHint() const { return m_hint; }

Q_SIGNALS:
    void sessionOpened(const QUuid &id);
    void allSessionsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshBody();
    void fitRows();

    SessionListModel &m_sessions;
    HomeRecentModel *m_model;
    qint64 m_count = -1;
    QLocale m_locale;
    BentoSearchField *m_search;
    QAbstractButton *m_allSessions;
    QStackedWidget *m_body;
    QWidget *m_rowsPage;
    HomeRecentList *m_list;
    OverlayText *m_noResults;
    QAbstractButton *m_clearSearch;
    BrandLabel *m_hint;
};
