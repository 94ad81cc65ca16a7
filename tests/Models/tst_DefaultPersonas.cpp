/*
 * Checks the built-in voices that DefaultPersonas::all returns, both as fresh records and by their
 * exact contents. The first test builds the set twice on a clock moved by hand and compares the
 * two sets field by field; the second builds it once without passing a clock and compares literal
 * texts, colours and switches. Both address voices by index, so the order Professional, Casual,
 * Executive, Creative is itself under test. No store is involved, which is why the records have no
 * model context.
 */
#include "Models/DefaultPersonas.h"
#include "support/FakeClock.h"

#include <QSet>
#include <QTest>

class TestDefaultPersonas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fourFreshBuiltInVoices();
    void theVoicesThemselves();
};

void TestDefaultPersonas::fourFreshBuiltInVoices()
{
    FakeClock clock;
    const auto first = DefaultPersonas::all(clock);
    // Moving the clock between the calls tells their dates apart: the first set must be dated 30
    // seconds before now, the second exactly now.
    clock.advance(std::chrono::seconds(30));
    const auto second = DefaultPersonas::all(clock);
    // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past the end of a
    // shorter first list.
    QCOMPARE(first.size(), 4);
    // Ids of both calls share one set. Its final size of 8 shows that none repeats, within a call
    // or between the two; ids fixed per voice would leave 4.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < 4; ++i) {
        ids.insert(first[i]->id());
        ids.insert(second[i]->id());
        QVERIFY(first[i] != second[i]);
        QCOMPARE(first[i]->sortOrder(), i);
        QCOMPARE(first[i]->name(), DefaultPersonas::names()[i]);
        QVERIFY(first[i]->isBuiltIn());
        QVERIFY(!first[i]->lastUsedAt());
        QVERIFY(!first[i]->modelContext());
        QCOMPARE(first[i]->dateCreated(), clock.now().addSecs(-30));
        QCOMPARE(first[i]->dateModified(), first[i]->dateCreated());
        QCOMPARE(second[i]->dateCreated(), clock.now());
        // Equal in every field but the id and the dates.
        for (const AttributeDescription &attribute : Persona::entityDescription().attributes) {
            // The prefix skips dateCreated and dateModified, but lastUsedAt does not match it and
            // is compared. Walking the entity description means that an attribute added there
            // later is compared without a change here.
            if (attribute.name == u"id" || attribute.name.startsWith(u"date"))
                continue;
            QCOMPARE(attribute.read(*first[i]), attribute.read(*second[i]));
        }
    }
    QCOMPARE(ids.size(), 8);
}

void TestDefaultPersonas::theVoicesThemselves()
{
    const auto voices = DefaultPersonas::all();
    const auto &professional = voices[0];
    const auto &casual = voices[1];
    const auto &executive = voices[2];
    const auto &creative = voices[3];

    QCOMPARE(
        professional->personaDescription(), u"Clear, precise business writing. Perfect for emails and documents."_qs);
    QCOMPARE(professional->iconName(), u"briefcase"_qs);
    QCOMPARE(professional->colorHex(), u"#1A2842"_qs);
    QCOMPARE(professional->toneRaw() + u'/' + professional->formalityRaw() + u'/' + professional->lengthRaw(),
        u"professional/formal/standard"_qs);
    QCOMPARE(
        professional->customInstruction(), u"Write clearly and concisely for a business audience. Avoid slang."_qs);

    QCOMPARE(casual->personaDescription(), u"Relaxed and conversational. Great for messages and informal notes."_qs);
    QCOMPARE(casual->iconName(), u"bubble.left"_qs);
    QCOMPARE(casual->colorHex(), u"#E8663A"_qs);
    QCOMPARE(
        casual->toneRaw() + u'/' + casual->formalityRaw() + u'/' + casual->lengthRaw(), u"casual/informal/standard"_qs);
    QVERIFY(casual->customInstruction().isEmpty());
    QVERIFY(!casual->expandContractions() && !casual->stripFillerWords() && !casual->addEmoji());

    QCOMPARE(executive->personaDescription(), u"Decisive and authoritative. For leadership communication."_qs);
    QCOMPARE(executive->iconName(), u"crown"_qs);
    QCOMPARE(executive->colorHex(), u"#7B5EA7"_qs);
    QCOMPARE(executive->toneRaw() + u'/' + executive->formalityRaw() + u'/' + executive->lengthRaw(),
        u"executive/formal/concise"_qs);
    QCOMPARE(executive->customInstruction(), u"Be direct and decisive. Lead with the action or conclusion."_qs);

    QCOMPARE(creative->personaDescription(), u"Vivid and expressive. For storytelling and creative writing."_qs);
    QCOMPARE(creative->iconName(), u"paintbrush"_qs);
    QCOMPARE(creative->colorHex(), u"#2D6A4F"_qs);
    QCOMPARE(creative->toneRaw() + u'/' + creative->formalityRaw() + u'/' + creative->lengthRaw(),
        u"creative/neutral/expansive"_qs);
    QCOMPARE(creative->customInstruction(), u"Use vivid, expressive language. Embrace personality and texture."_qs);

    // Only Creative adds emoji; Professional and Executive expand contractions and drop fillers.
    for (const auto &voice : voices) {
        // Casual is neither strict nor Creative, so it must have the three switches off.
        QCOMPARE(voice->addEmoji(), voice == creative);
        const bool strict = voice == professional || voice == executive;
        QCOMPARE(voice->expandContractions(), strict);
        QCOMPARE(voice->stripFillerWords(), strict);
    }
}

QTEST_GUILESS_MAIN(TestDefaultPersonas)
#include "tst_DefaultPersonas.moc"
