/*
 * Tests two steps separately: how the sources combine into one answer, and how KDE's factor is
 * read from its configuration file. The first uses a fake settings object, so the desktop running
 * the test has no say through GNOME or KDE. The second goes through the real system settings, with
 * the configuration directory moved to a temporary one. Both work through environment variables,
 * which are cleared between rows.
 */
#include "Platform/MotionSettings.h"
#include "Utilities/ReduceMotion.h"
#include "support/FakeMotionSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Less motion when the user's environment, GNOME or KDE asks for it, and only then.
class TestReduceMotion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void decidesFromEverySource_data();
    void decidesFromEverySource();
    void readsKdeAnimationSpeed_data();
    void readsKdeAnimationSpeed();
};

// QTest calls this after each data row, so a variable set for one row can't decide the next.
void TestReduceMotion::cleanup()
{
    qunsetenv("TAVRO_REDUCE_MOTION");
    qunsetenv("XDG_CONFIG_HOME");
}

void TestReduceMotion::decidesFromEverySource_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<std::optional<bool>>("gnome");
    QTest::addColumn<std::optional<double>>("kde");
    QTest::addColumn<bool>("reduced");
    // An empty optional stands for a source that gives no answer, which differs from one that says
    // animations are on.
    const std::optional<bool> unset;
    const std::optional<double> noFactor;
    QTest::newRow("nothing said") << QByteArray() << unset << noFactor << false;
    // The variable wins although both desktops ask for normal animations.
    QTest::newRow("variable 1") << QByteArray("1") << std::optional(true) << std::optional(1.0) << true;
    QTest::newRow("variable 0") << QByteArray("0") << unset << noFactor << false;
    QTest::newRow("variable not a number") << QByteArray("yes") << unset << noFactor << false;
    QTest::newRow("gnome animations off") << QByteArray() << std::optional(false) << noFactor << true;
    QTest::newRow("gnome animations on") << QByteArray() << std::optional(true) << noFactor << false;
    QTest::newRow("kde speed 0") << QByteArray() << unset << std::optional(0.0) << true;
    // Slower animations are still animations; of the factors here only 0 counts as a request for
    // less motion.
    QTest::newRow("kde speed slow") << QByteArray() << unset << std::optional(2.5) << false;
    QTest::newRow("kde 0 overrides gnome on") << QByteArray() << std::optional(true) << std::optional(0.0) << true;
}

void TestReduceMotion::decidesFromEverySource()
{
    QFETCH(QByteArray, variable);
    QFETCH(std::optional<bool>, gnome);
    QFETCH(std::optional<double>, kde);
    QFETCH(bool, reduced);
    // A null array means the row doesn't set the variable at all.
    if (!variable.isNull())
        qputenv("TAVRO_REDUCE_MOTION", variable);
    FakeMotionSettings settings;
    settings.enabled = gnome;
    settings.factor = kde;
    QCOMPARE(ReduceMotion::isOn(settings), reduced);
}

void TestReduceMotion::readsKdeAnimationSpeed_data()
{
    QTest::addColumn<QByteArray>("kdeglobals");
    QTest::addColumn<std::optional<double>>("factor");
    QTest::newRow("no file") << QByteArray() << std::optional<double>();
    QTest::newRow("off") << QByteArray("[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n")
                         << std::optional(0.0);
    QTest::newRow("slower") << QByteArray("[KDE]\nAnimationDurationFactor=2.5\nSingleClick=false\n")
                            << std::optional(2.5);
    // The bracketed flag is KDE's marking on the entry and not part of the key's name, so the
    // value must still be found.
    QTest::newRow("with a flag") << QByteArray("[KDE]\nAnimationDurationFactor[$i]=0\n") << std::optional(0.0);
    QTest::newRow("in another group") << QByteArray("[General]\nAnimationDurationFactor=0\n[KDE]\nSingleClick=true\n")
                                      << std::optional<double>();
    // Unreadable text must give no value; a failed conversion passed on as 0 would turn motion
    // off.
    QTest::newRow("not a number") << QByteArray("[KDE]\nAnimationDurationFactor=fast\n") << std::optional<double>();
}

void TestReduceMotion::readsKdeAnimationSpeed()
{
    QFETCH(QByteArray, kdeglobals);
    QFETCH(std::optional<double>, factor);
    QTemporaryDir home;
    // Each row has a directory of its own, so the factor must be read afresh and not remembered
    // from an earlier row.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // The file object ends with this block, which flushes and closes it before the settings are
    // read.
    if (!kdeglobals.isNull()) {
        QFile file(home.filePath(u"kdeglobals"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kdeglobals);
    }
    QCOMPARE(MotionSettings::system().animationDurationFactor(), factor);
}

QTEST_MAIN(TestReduceMotion)
#include "tst_ReduceMotion.moc"
