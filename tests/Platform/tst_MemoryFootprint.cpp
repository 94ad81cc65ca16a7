/*
 * Checks the memory figure in whole mebibytes, first from sample status files with known contents,
 * then from the running process before and after it fills a large buffer.
 */
#include "Platform/MemoryFootprint.h"

#include <QTest>

// The memory figure of the privacy page, from status files like the kernel's.
class TestMemoryFootprint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromStatusFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("mebibytes");
        // The figure is rounded down: just under 301 gives 300, and anything below 1 gives 0.
        QTest::newRow("resident and swapped just under 301 MiB") << u"just-under-301-mib"_qs << qint64(300);
        QTest::newRow("under 1 MiB") << u"under-1-mib"_qs << qint64(0);
        QTest::newRow("a kernel without swap lines") << u"no-swap-line"_qs << qint64(2);
        QTest::newRow("no anonymous memory line") << u"no-rssanon"_qs << qint64(0);
        QTest::newRow("unreadable") << u"missing"_qs << qint64(0);
    }
    void fromStatusFiles()
    {
        QFETCH(QString, file);
        QFETCH(qint64, mebibytes);
        QCOMPARE(MemoryFootprint::mebibytes(QStringLiteral(TAVRO_TEST_DATA_DIR "/proc-status/") + file), mebibytes);
    }

    void thisProcess()
    {
        // Sixteen mebibytes written to show up in the figure.
        const qint64 before = MemoryFootprint::mebibytes();
        QByteArray held(16 << 20, 'x');
        const qint64 after = MemoryFootprint::mebibytes();
        // Asking for 15 of the 16 leaves room for a little memory given back between the two
        // readings.
        QVERIFY2(after >= before + 15, qPrintable(u"%1 then %2"_qs.arg(before).arg(after)));
        // Reading the buffer after the second measurement keeps it and its contents in use until
        // then.
        QCOMPARE(held.count('x'), qsizetype(16 << 20));
    }
};

QTEST_GUILESS_MAIN(TestMemoryFootprint)
#include "tst_MemoryFootprint.moc"
