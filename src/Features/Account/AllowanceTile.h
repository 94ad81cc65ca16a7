#pragma once

#include "Services/Account/CloudQuota.h"

#include <QLocale>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class BrandLabel;
class FigureLabel;
class Tile;

// The bar of the cloud tile: 30 rounded segments, the first `lit` of them full, the rest faint.
// It reads as "N of 30".
class SegmentBar final : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentBar(QWidget *parent = nullptr);

    int lit() const { return m_lit; }
    void setLit(int lit);

    QSize sizeHint() const override { return { 300, 56 }; }
    QSize minimumSizeHint() const override { return { 30 * 2 + 29 * 4, 56 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_lit = 0;
};

// The wide tile on top of the account screen. With an allowance from the backend (`showCloud`):
// the reset day, the cloud figure, the bar of the share used and whether cloud dictation is used
// up. Otherwise (`showLocal`): this week's words on this computer and that on-device dictation
// is unlimited. While the keyring has not said whether there is a session (`showPending`): the
// busy ellipsis alone, neither of the two.
class AllowanceTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 138;

    explicit AllowanceTile(QWidget *parent = nullptr);

    void showCloud(const CloudQuota &quota, const QLocale &locale = QLocale(), const QTimeZone &zone = {});
    void showLocal(qint64 wordsThisWeek, const QLocale &locale = QLocale());
    void showPending();

    bool isCloud() const { return m_bar != nullptr; }
    // What is shown now, for tests: the caption (cloud tile with a reset day), the figure, the bar
    // (cloud tile only) and the status words on the right.
    BrandLabel *caption() const { return m_caption; }
    FigureLabel *figure() const { return m_figure; }
    SegmentBar *bar() const { return m_bar; }
    BrandLabel *status() const { return m_status; }

private:
    void replaceTile(QWidget *content);

    Tile *m_tile = nullptr;
    BrandLabel *m_caption = nullptr;
    FigureLabel *m_figure = nullptr;
    SegmentBar *m_bar = nullptr;
    BrandLabel *m_status = nullptr;
};
