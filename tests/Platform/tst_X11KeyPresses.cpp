#include "Platform/Linux/X11KeyPresses.h"

#include <QTest>

// Which presses of a key are new, from the raw events and the events of this connection's own grab:
// the X server's auto-repeat of a key held (from before the grab, before the raw events were
// selected, or without the grab's modifiers at first) is never one.
class TestX11KeyPresses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyAKeyGoingDownIsANewPress_data();
    void onlyAKeyGoingDownIsANewPress();
};

void TestX11KeyPresses::onlyAKeyGoingDownIsANewPress_data()
{
    // The keys held as the raw events were selected; the events, each "raw" or "grab" (taken by the
    // connection's own grab, without a raw event), a key code, "down" or "up", the X server's time
    // and, for a raw press, "repeat" when it is flagged so; whether each press among them is new.
    QTest::addColumn<QList<unsigned>>("held");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<bool>>("newPresses");

    QTest::newRow("a press starts the grab; its repeats are none")
        << QList<unsigned> {}
        << QStringList { u"raw 45 down 100"_qs, u"grab 45 down 100"_qs, u"grab 45 down 760"_qs, u"grab 45 down 800"_qs,
               u"grab 45 up 900"_qs, u"raw 45 down 1500"_qs, u"grab 45 down 1500"_qs }
        << QList<bool> { true, true, false, false, true, true };
    QTest::newRow("held as the raw events were selected")
        << QList<unsigned> { 37, 50, 45 }
        << QStringList { u"grab 45 down 760"_qs, u"grab 45 down 800"_qs, u"grab 45 up 900"_qs, u"raw 45 down 1500"_qs,
               u"grab 45 down 1500"_qs }
        << QList<bool> { false, false, true, true };
    QTest::newRow("pressed before the grab, a repeat starts it")
        << QList<unsigned> {}
        << QStringList { u"raw 45 down 100"_qs, u"grab 45 down 760"_qs, u"grab 45 down 800"_qs, u"grab 45 up 900"_qs,
               u"raw 45 down 1500"_qs, u"grab 45 down 1500"_qs }
        << QList<bool> { true, false, false, true, true };
    QTest::newRow("pressed while the grab holds the keyboard, no raw event before")
        << QList<unsigned> { 37, 50 }
        << QStringList { u"raw 45 down 100"_qs, u"grab 45 down 100"_qs, u"grab 44 down 300"_qs, u"grab 44 down 960"_qs,
               u"grab 44 up 1000"_qs, u"grab 44 down 1100"_qs }
        << QList<bool> { true, true, true, false, true };
    QTest::newRow("released in the grab, whose raw release never comes, and pressed again")
        << QList<unsigned> {}
        << QStringList { u"raw 45 down 100"_qs, u"grab 45 down 100"_qs, u"grab 45 up 300"_qs, u"raw 45 down 400"_qs,
               u"grab 45 down 400"_qs }
        << QList<bool> { true, true, true, true };
    QTest::newRow("repeats that come as raw presses")
        << QList<unsigned> {}
        << QStringList { u"raw 45 down 100"_qs, u"raw 45 down 760"_qs, u"raw 45 down 800 repeat"_qs,
               u"grab 45 down 800"_qs, u"raw 45 up 900"_qs, u"raw 45 down 1100"_qs }
        << QList<bool> { true, false, false, false, true };
    QTest::newRow("no such key") << QList<unsigned> {}
                                 << QStringList { u"raw 300 down 100"_qs, u"grab 300 down 100"_qs }
                                 << QList<bool> { false, false };
}

void TestX11KeyPresses::onlyAKeyGoingDownIsANewPress()
{
    QFETCH(QList<unsigned>, held);
    QFETCH(QStringList, events);
    QFETCH(QList<bool>, newPresses);
    std::bitset<256> keys;
    for (const unsigned key : held)
        keys.set(key);
    X11KeyPresses presses;
    presses.start(keys);
    QList<bool> seen;
    for (const QString &event : std::as_const(events)) {
        const QStringList parts = event.split(u' ');
        const unsigned keycode = parts.at(1).toUInt();
        const bool down = parts.at(2) == u"down"_qs;
        const Time time = parts.at(3).toULong();
        const bool isNew = parts.at(0) == u"raw"_qs ? presses.raw(keycode, down, parts.value(4) == u"repeat"_qs, time)
                                                    : presses.grabbed(keycode, down, time);
        if (down)
            seen << isNew;
        else
            QVERIFY2(!isNew, qPrintable(event));
        if (keycode < 256)
            QVERIFY2(presses.held().test(keycode) == down, qPrintable(event));
    }
    QCOMPARE(seen, newPresses);
}

QTEST_APPLESS_MAIN(TestX11KeyPresses)
#include "tst_X11KeyPresses.moc"
