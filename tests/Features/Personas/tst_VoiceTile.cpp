/*
 * Checks what a voice tile displays, through static functions of VoiceTile and VoiceSamples,
 * without creating a tile. The local voice() helper builds a Persona from raw style strings, so
 * unknown and empty values can be tested beside the known ones. Table-driven tests cover the
 * traits, the description line and the sample text; the other two cover wording that depends on
 * the kind of voice, and the font size for long names.
 */
#include "Features/Personas/VoiceSamples.h"
#include "Features/Personas/VoiceTile.h"
#include "Models/Persona.h"

#include <QApplication>
#include <QTest>
#include <QTimeZone>

namespace {

// Takes the style as raw strings because the enums in the constructor cannot express values such
// as "sarcastic" or an empty tone.
std::shared_ptr<Persona> voice(const QString &tone, const QString &formality, const QString &length,
    const QString &description = QString(), bool builtIn = false)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    auto made = std::make_shared<Persona>(QUuid::createUuid(), u"Letters"_qs, description, u"leaf"_qs, u"#2D6A4F"_qs,
        PersonaTone::neutral, PersonaFormality::inherit, PersonaLength::inherit, false, true, false, QString(), builtIn,
        13, when, when, std::nullopt);
    // Overwrites the neutral and inherit placeholders passed to the constructor above.
    made->setToneRaw(tone);
    made->setFormalityRaw(formality);
    made->setLengthRaw(length);
    return made;
}

} // namespace

class TestVoiceTile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void traits_data();
    void traits();
    void descriptionLine_data();
    void descriptionLine();
    void sampleForEachTone_data();
    void sampleForEachTone();
    void accessibilityAndMenuFollowTheKindOfVoice();
    void longNamesShrinkBeforeTheyAreCut();
};

// The tone is shown only when formality and length both say nothing; once either is set, it takes
// the tone's place.
void TestVoiceTile::traits_data()
{
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("formality");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("inherit and inherit: the tone")
        << u"professional"_qs << u"inherit"_qs << u"inherit"_qs << QStringList { u"Professional"_qs };
    QTest::newRow("an unknown tone reads Neutral")
        << u"sarcastic"_qs << u"inherit"_qs << u"inherit"_qs << QStringList { u"Neutral"_qs };
    QTest::newRow("an empty tone reads Neutral")
        << QString() << u"inherit"_qs << u"inherit"_qs << QStringList { u"Neutral"_qs };
    QTest::newRow("formal alone, no tone")
        << u"casual"_qs << u"formal"_qs << u"inherit"_qs << QStringList { u"Formal"_qs };
    // This "Neutral" is the formality, not a fallback for the tone: the tone here is casual and is
    // left out.
    QTest::newRow("formality before length")
        << u"casual"_qs << u"neutral"_qs << u"concise"_qs << QStringList { u"Neutral"_qs, u"Concise"_qs };
    QTest::newRow("length alone") << u"friendly"_qs << u"inherit"_qs << u"expansive"_qs
                                  << QStringList { u"Expansive"_qs };
    // "stiff" and "huge" are treated like inherit, so the tone shows as if neither had been set.
    QTest::newRow("unknown formality and length count as unset")
        << u"executive"_qs << u"stiff"_qs << u"huge"_qs << QStringList { u"Executive"_qs };
}

void TestVoiceTile::traits()
{
    QFETCH(QString, tone);
    QFETCH(QString, formality);
    QFETCH(QString, length);
    QFETCH(QStringList, expected);
    QCOMPARE(VoiceTile::traits(*voice(tone, formality, length)), expected);
}

// A voice's own description wins; without one the line comes from the tone, and an unknown tone
// uses the neutral text.
void TestVoiceTile::descriptionLine_data()
{
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    QTest::newRow("its own description") << u"casual"_qs << u"Emails to clients"_qs << u"Emails to clients"_qs;
    QTest::newRow("empty: the tone's") << u"casual"_qs << QString() << u"Relaxed, conversational"_qs;
    QTest::newRow("empty, executive") << u"executive"_qs << QString() << u"Decisive, high-level, authoritative"_qs;
    QTest::newRow("empty, unknown tone: neutral's") << u"loud"_qs << QString() << u"No style adjustment"_qs;
}

void TestVoiceTile::descriptionLine()
{
    QFETCH(QString, tone);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTile::descriptionLine(*voice(tone, u"inherit"_qs, u"inherit"_qs, description)), expected);
}

// Each known tone has its own sample, while an empty or unknown tone gets the neutral one.
void TestVoiceTile::sampleForEachTone_data()
{
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("sample");
    QTest::newRow("neutral") << u"neutral"_qs << u"The launch is moving to the 20th because billing isn't finished."_qs;
    QTest::newRow("professional") << u"professional"_qs
                                  << u"We need to move the launch to the 20th, as billing is not yet complete."_qs;
    QTest::newRow("casual") << u"casual"_qs << u"Heads up, launch is moving to the 20th. Billing isn't done yet."_qs;
    QTest::newRow("creative") << u"creative"_qs
                              << u"The launch slips to the 20th. Billing still needs its finishing touches."_qs;
    QTest::newRow("executive") << u"executive"_qs << u"Launch moves to the 20th. Billing is the blocker."_qs;
    QTest::newRow("friendly") << u"friendly"_qs
                              << u"Quick heads up: we're moving the launch to the 20th while we finish billing."_qs;
    QTest::newRow("concise") << u"concise"_qs << u"Launch: 20th. Billing pending."_qs;
    QTest::newRow("empty") << QString() << u"The launch is moving to the 20th because billing isn't finished."_qs;
    // The capital makes this an unknown tone: raw values are matched with case, so it gets the
    // neutral sample and not the casual one.
    QTest::newRow("unknown") << u"Casual"_qs << u"The launch is moving to the 20th because billing isn't finished."_qs;
}

void TestVoiceTile::sampleForEachTone()
{
    QFETCH(QString, tone);
    QFETCH(QString, sample);
    QCOMPARE(VoiceSamples::text(*voice(tone, u"inherit"_qs, u"inherit"_qs)), sample);
}

// Built-in voices can be used or duplicated but not edited or deleted, and both the action name
// and the menu have to reflect that.
void TestVoiceTile::accessibilityAndMenuFollowTheKindOfVoice()
{
    const auto builtIn = voice(u"casual"_qs, u"inherit"_qs, u"inherit"_qs, QString(), true);
    const auto own = voice(u"casual"_qs, u"inherit"_qs, u"inherit"_qs);
    QCOMPARE(VoiceTile::accessibleName(*own, false), u"Letters voice"_qs);
    QCOMPARE(VoiceTile::accessibleName(*own, true), u"Letters voice, active"_qs);
    QCOMPARE(VoiceTile::accessibleHint(), u"Uses this voice for dictation"_qs);
    QCOMPARE(VoiceTile::actionName(*builtIn), u"Duplicate to customize"_qs);
    QCOMPARE(VoiceTile::actionName(*own), u"Edit"_qs);

    // Flattens a menu into strings so that one comparison covers texts, order and separators. An
    // item with a separator before it gets a leading bar, as in "| Delete…".
    const auto texts = [](const QList<VoiceTile::MenuItem> &items) {
        QStringList result;
        for (const VoiceTile::MenuItem &item : items)
            result.append((item.separatorBefore ? u"| "_qs : QString()) + item.text);
        return result;
    };
    QCOMPARE(texts(VoiceTile::menuItems(*builtIn)),
        (QStringList { u"Use This Voice"_qs, u"Duplicate to Customize\u2026"_qs }));
    QCOMPARE(texts(VoiceTile::menuItems(*own)),
        (QStringList { u"Use This Voice"_qs, u"Edit\u2026"_qs, u"Duplicate\u2026"_qs, u"| Delete\u2026"_qs }));
}

// Three lengths against the same limit of 210: a short name keeps the full size of 30, a longer
// one lands strictly between 30 and 18, and a very long one stops at 18, the smallest size.
void TestVoiceTile::longNamesShrinkBeforeTheyAreCut()
{
    QCOMPARE(VoiceTile::nameFontSize(u"Casual"_qs, 210), 30.0);
    const qreal shrunk = VoiceTile::nameFontSize(u"Weekly investor letters"_qs, 210);
    // Only a range is checked, because the exact size depends on the metrics of the installed
    // font.
    QVERIFY2(shrunk < 30 && shrunk > 18, qPrintable(QString::number(shrunk)));
    QCOMPARE(VoiceTile::nameFontSize(u"An extraordinarily long name for a voice of board letters"_qs, 210), 18.0);
}

QTEST_MAIN(TestVoiceTile)
#include "tst_VoiceTile.moc"
