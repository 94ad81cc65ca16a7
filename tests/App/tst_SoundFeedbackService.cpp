/*
 * Checks that cues reach the player by name and in order unless the stored setting is a real
 * false, that an unavailable sound becomes a beep, and that each cue's sound file is compiled into
 * the resources. A fake player records the calls, and settings live in a temporary folder, so
 * nothing carries over between rows.
 */
#include "App/SoundFeedbackService.h"
#include "Foundation/UserDefaults.h"
#include "support/FakeSoundPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSoundFeedbackService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setting_data();
    void setting();
    void missingSoundBeeps();
    void cueSoundsAreBuiltIn();
};

void TestSoundFeedbackService::setting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("plays");
    QTest::newRow("no key") << QVariant() << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    // QVariant::toBool would turn this text and the 0 below into false; both rows expect sound, so
    // a value of the wrong type counts as no setting.
    QTest::newRow("text instead of a Bool") << QVariant(u"false"_qs) << true;
    QTest::newRow("number instead of a Bool") << QVariant(0) << true;
}

void TestSoundFeedbackService::setting()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, plays);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    // An invalid QVariant stands for the absent key, so nothing is written for that row.
    if (stored.isValid())
        defaults.setValue(u"soundFeedbackEnabled"_qs, stored);
    FakeSoundPlayer player;
    SoundFeedbackService service(defaults, player);
    service.play(SoundFeedbackService::Cue::start);
    service.play(SoundFeedbackService::Cue::stop);
    // The repeated stop must be played again, not merged with the one before.
    service.play(SoundFeedbackService::Cue::stop);
    service.play(SoundFeedbackService::Cue::error);
    // The parentheses keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE(player.played, plays ? (QStringList { u"start"_qs, u"stop"_qs, u"stop"_qs, u"error"_qs }) : QStringList());
    QCOMPARE(player.beeps, 0);
}

void TestSoundFeedbackService::missingSoundBeeps()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    FakeSoundPlayer player;
    player.available.remove(u"error"_qs);
    SoundFeedbackService service(defaults, player);
    // Must come before play: the expected message is registered first, and the test fails if it
    // never arrives.
    QTest::ignoreMessage(QtDebugMsg, SoundFeedbackService::beepedLog);
    service.play(SoundFeedbackService::Cue::error);
    QCOMPARE(player.beeps, 1);
    QVERIFY(player.played.isEmpty());
}

void TestSoundFeedbackService::cueSoundsAreBuiltIn()
{
    for (const auto cue :
        { SoundFeedbackService::Cue::start, SoundFeedbackService::Cue::stop, SoundFeedbackService::Cue::error }) {
        const QString path = u":/sounds/%1.wav"_qs.arg(QLatin1String(SoundFeedbackService::soundName(cue)));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        // A WAV file opens with these four bytes, so an empty or wrong resource fails here.
        QCOMPARE(file.read(4), QByteArray("RIFF"));
    }
}

QTEST_GUILESS_MAIN(TestSoundFeedbackService)
#include "tst_SoundFeedbackService.moc"
