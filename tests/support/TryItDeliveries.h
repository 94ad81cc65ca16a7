#pragma once

#include <QString>
#include <QTest>

// The dictations that reach a try-it box (the setup's last step, the shortcut prompt): what the
// insertion already typed into the box, the cleaned and the delivered text, how often the same
// dictation ran, and what the box holds once the 0.9 s append has had its chance.
inline void addTryItDeliveryRows()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("delivered");
    QTest::addColumn<int>("dictations");
    QTest::addColumn<QString>("box");
    QTest::newRow("raw typed into the box")
        << u"um so hello there"_qs << u"So hello there."_qs << u"um so hello there"_qs << 1 << u"um so hello there"_qs;
    QTest::newRow("copied only") << u"Earlier"_qs << u"Hello there."_qs << u"Hello there."_qs << 1
                                 << u"Earlier Hello there."_qs;
    QTest::newRow("copied into an empty box")
        << QString() << u"Hello there."_qs << u"Hello there."_qs << 1 << u"Hello there."_qs;
    QTest::newRow("same text twice") << QString() << u"Hello."_qs << u"Hello."_qs << 2 << u"Hello."_qs;
}
