/*
 * Runs a wrapping layout through a table of child sizes and proposed widths, then through a host
 * widget. Each row gives the children, an optional width, the total size expected and one
 * rectangle per child, counted from the layout's own origin. The same layout object is first asked
 * for its size and then given a geometry, so measuring and placing must agree. The spacing passed
 * to the constructor serves both between neighbours and between rows.
 */
#include "Utilities/FlowLayout.h"

#include <QTest>
#include <QWidget>

namespace {

// A child with a fixed ideal size.
class Box final : public QWidget
{
public:
    explicit Box(QSize size)
        : m_size(size)
    { }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

class TestFlowLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flows_data()
    {
        QTest::addColumn<Sizes>("children");
        // An empty optional means that no width is proposed, which is a different case from a
        // width of 0.
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Rects>("placed");

        // With the spacing of 8 these take 40 + 8 + 30 + 8 + 50 = 136 on one row.
        const Sizes three { { 40, 10 }, { 30, 20 }, { 50, 10 } };
        QTest::newRow("no width: one row, no trailing spacing")
            << three << std::optional<int>() << QSize(136, 20)
            << Rects { { 0, 0, 40, 10 }, { 48, 0, 30, 20 }, { 86, 0, 50, 10 } };
        // The first two end at 78; the third would end at 136, past 100, so it starts a row at y
        // 20 + 8 = 28.
        QTest::newRow("wraps when the next would pass the edge")
            << three << std::optional<int>(100) << QSize(78, 38)
            << Rects { { 0, 0, 40, 10 }, { 48, 0, 30, 20 }, { 0, 28, 50, 10 } };
        QTest::newRow("exact fit stays on the row") << three << std::optional<int>(136) << QSize(136, 20)
                                                    << Rects { { 0, 0, 40, 10 }, { 48, 0, 30, 20 }, { 86, 0, 50, 10 } };
        // The reported width is the child's 200, not the proposed 100: an item is not shrunk to
        // fit.
        QTest::newRow("an over-wide child sits alone")
            << Sizes { { 20, 10 }, { 200, 10 }, { 20, 10 } } << std::optional<int>(100) << QSize(200, 46)
            << Rects { { 0, 0, 20, 10 }, { 0, 18, 200, 10 }, { 0, 36, 20, 10 } };
        QTest::newRow("width 0: one per row") << three << std::optional<int>(0) << QSize(50, 56)
                                              << Rects { { 0, 0, 40, 10 }, { 0, 18, 30, 20 }, { 0, 46, 50, 10 } };
        // The second row starts at 25 + 8 = 33, below the taller box rather than the first one,
        // and ends at 33 + 12 = 45.
        QTest::newRow("mixed heights: the tallest sets the row")
            << Sizes { { 30, 5 }, { 30, 25 }, { 30, 5 }, { 30, 12 } } << std::optional<int>(70) << QSize(68, 45)
            << Rects { { 0, 0, 30, 5 }, { 38, 0, 30, 25 }, { 0, 33, 30, 5 }, { 38, 33, 30, 12 } };
        QTest::newRow("no children") << Sizes {} << std::optional<int>(100) << QSize(0, 0) << Rects {};
    }

    // What is measured is what is placed.
    void flows()
    {
        QFETCH(Sizes, children);
        QFETCH(std::optional<int>, width);
        QFETCH(QSize, size);
        QFETCH(Rects, placed);

        QWidget host;
        auto *layout = new FlowLayout(8, &host);
        QList<QWidget *> boxes;
        for (const QSize &child : children) {
            boxes.append(new Box(child));
            layout->addWidget(boxes.last());
        }
        QCOMPARE(layout->sizeThatFits(width), size);
        if (width)
            QCOMPARE(layout->heightForWidth(*width), size.height());
        else
            QCOMPARE(layout->sizeHint(), size);

        // The origin away from 0,0 shows that positions are offset by the rectangle's corner.
        // Without a width, 1000 leaves room for the single row.
        layout->setGeometry(QRect(5, 7, width.value_or(1000), 500));
        for (qsizetype i = 0; i < boxes.size(); ++i)
            QCOMPARE(boxes.at(i)->geometry(), placed.at(i).translated(5, 7));
    }

    void hostTakesHeightForWidth()
    {
        QWidget host;
        auto *layout = new FlowLayout(4, &host);
        for (int i = 0; i < 5; ++i)
            layout->addWidget(new Box({ 30, 10 }));
        QVERIFY(layout->hasHeightForWidth());
        // Two boxes take 30 + 4 + 30 = 64 of the 68, a third would need 98, so five boxes make
        // three rows. At 200 all five fit, since they need 166.
        QCOMPARE(host.heightForWidth(68), 10 + 4 + 10 + 4 + 10);
        QCOMPARE(host.heightForWidth(200), 10);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_FlowLayout.moc"
