/*
 * Pins down the rules behind the voice editor through static functions alone, so no editor is ever
 * built. Qt Test runs each data function before the test of the same name, then calls that test
 * once per row. The rows follow a voice from its starting draft, through the check of its name, to
 * the key and request made for a preview. Most expectations are exact strings, so a reworded text
 * or reordered key has to be changed here too.
 */
#include "Features/Personas/VoiceEditorView.h"
#include "Models/DefaultPersonas.h"

#include <QTest>
#include <QTimeZone>

namespace {

// A fixed instant for every timestamp, so that no result depends on the clock.
const QDateTime when = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());

// The trailing spaces in the description and the instructions matter: the edit row expects them
// unchanged in the draft, so a draft that trimmed its texts would fail.
std::shared_ptr<Persona> voice(const QString &name)
{
    return std::make_shared<Persona>(QUuid::createUuid(), name, u"Replies to clients  "_qs, u"envelope"_qs,
        u"#9a3a10"_qs, PersonaTone::friendly, PersonaFormality::informal, PersonaLength::expansive, true, false, true,
        u"Use British spelling. "_qs, false, 13, when, when, std::nullopt);
}

// The values fill PersonaDraft in its order of declaration. The three switches are all bool, so
// two of them swapped would still compile.
PersonaDraft draftOf(const QString &name, const QString &description, const QString &icon, const QString &color,
    PersonaTone tone, PersonaFormality formality, PersonaLength length, bool expand, bool strip, bool emoji,
    const QString &instruction)
{
    return PersonaDraft { name, description, icon, color, tone, formality, length, expand, strip, emoji, instruction };
}

// Both the draft expected when no voice is given and the base that the preview rows copy and
// alter. Filler word stripping is the one switch that starts on.
const PersonaDraft newDraft = draftOf(QString(), QString(), u"person.circle"_qs, u"#1A2842"_qs, PersonaTone::neutral,
    PersonaFormality::inherit, PersonaLength::inherit, false, true, false, QString());

} // namespace

using Mode = VoiceEditorView::Mode;
using Validation = VoiceEditorView::Validation;
// Lets the test data table hold these types. The macro has to stand at global scope, hence after
// the unnamed namespace.
Q_DECLARE_METATYPE(std::shared_ptr<Persona>)
Q_DECLARE_METATYPE(PersonaDraft)

class TestVoiceEditorRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialDrafts_data();
    void initialDrafts();
    void names_data();
    void names();
    void previewKey_data();
    void previewKey();
    void previewRequest_data();
    void previewRequest();
    void previewNotes();
};

void TestVoiceEditorRules::initialDrafts_data()
{
    QTest::addColumn<std::shared_ptr<Persona>>("existing");
    QTest::addColumn<std::shared_ptr<Persona>>("templateVoice");
    // Kept as int, which Qt Test can store and print without a declaration for the enum.
    QTest::addColumn<int>("mode");
    QTest::addColumn<PersonaDraft>("draft");
    QTest::addColumn<QString>("eyebrow");

    const auto mine = voice(u"Client mail"_qs);
    const PersonaDraft mineDraft
        = draftOf(u"Client mail"_qs, u"Replies to clients  "_qs, u"envelope"_qs, u"#9a3a10"_qs, PersonaTone::friendly,
            PersonaFormality::informal, PersonaLength::expansive, true, false, true, u"Use British spelling. "_qs);
    // Index 1 has to be the voice named Casual, since the row below expects "Casual Copy" and
    // "Copy of Casual"; reordering the built-in voices breaks it.
    const std::shared_ptr<Persona> casual = DefaultPersonas::all().at(1);
    // The expected copy is the draft that editing Casual gives, with only the name replaced. The
    // row thus checks that duplicating carries over everything but the name.
    PersonaDraft casualCopy = VoiceEditorView::initialDraft(casual.get(), nullptr);
    casualCopy.name = u"Casual Copy"_qs;

    QTest::newRow("new") << std::shared_ptr<Persona>() << std::shared_ptr<Persona>() << int(Mode::newVoice) << newDraft
                         << u"New voice"_qs;
    QTest::newRow("edit") << mine << std::shared_ptr<Persona>() << int(Mode::edit) << mineDraft << u"Custom voice"_qs;
    QTest::newRow("duplicate of Casual") << std::shared_ptr<Persona>() << casual << int(Mode::duplicate) << casualCopy
                                         << u"Copy of Casual"_qs;
    // With both voices given the existing one wins, and the template leaves no trace in the draft.
    QTest::newRow("both given: edit") << mine << casual << int(Mode::edit) << mineDraft << u"Custom voice"_qs;

    // Raw values that match no choice fall back: tone to neutral, formality and length to inherit.
    // Matching heeds case, so "Friendly" is as unknown as "posh".
    const auto odd = voice(u"Odd"_qs);
    odd->setToneRaw(u"Friendly"_qs);
    odd->setFormalityRaw(u"posh"_qs);
    odd->setLengthRaw(QString());
    PersonaDraft oddDraft = mineDraft;
    oddDraft.name = u"Odd"_qs;
    oddDraft.tone = PersonaTone::neutral;
    oddDraft.formality = PersonaFormality::inherit;
    oddDraft.length = PersonaLength::inherit;
    QTest::newRow("unknown raw values") << odd << std::shared_ptr<Persona>() << int(Mode::edit) << oddDraft
                                        << u"Custom voice"_qs;
}

void TestVoiceEditorRules::initialDrafts()
{
    QFETCH(std::shared_ptr<Persona>, existing);
    QFETCH(std::shared_ptr<Persona>, templateVoice);
    QFETCH(int, mode);
    QFETCH(PersonaDraft, draft);
    QFETCH(QString, eyebrow);
    QCOMPARE(int(VoiceEditorView::mode(existing.get(), templateVoice.get())), mode);
    const PersonaDraft made = VoiceEditorView::initialDraft(existing.get(), templateVoice.get());
    // The name is compared by itself first because QCOMPARE prints both strings on a mismatch,
    // while the QVERIFY after it can only say that the drafts differ.
    QCOMPARE(made.name, draft.name);
    QVERIFY(made == draft);
    QCOMPARE(VoiceEditorView::eyebrow(existing.get(), templateVoice.get()), eyebrow);
    // A copy of a built-in voice can be saved at once.
    if (Mode(mode) == Mode::duplicate)
        QVERIFY(VoiceEditorView::canSave(made.name, nullptr));
}

void TestVoiceEditorRules::names_data()
{
    QTest::addColumn<QString>("stored"); // empty: a new voice
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("validation");

    QTest::newRow("spaces") << QString() << u"   "_qs << int(Validation::empty);
    QTest::newRow("line breaks") << QString() << u"\n\t\n"_qs << int(Validation::empty);
    // The name is trimmed and compared without regard to case, so " CASUAL " collides with the
    // built-in Casual. Only a whole name collides: "Casual Copy" in the next row is free.
    QTest::newRow(" CASUAL ") << QString() << u" CASUAL "_qs << int(Validation::reserved);
    QTest::newRow("Casual Copy") << QString() << u"Casual Copy"_qs << int(Validation::none);
    QTest::newRow("edited name cleared") << u"Client mail"_qs << QString() << int(Validation::empty);
    QTest::newRow("edited voice renamed Executive")
        << u"Client mail"_qs << u"executive"_qs << int(Validation::reserved);
    // A voice already stored under a reserved name may keep it, but only in its exact spelling.
    // From "casual", the name " casual " passes once trimmed, while "Casual" counts as a new and
    // reserved name.
    QTest::newRow("stored casual renamed Casual") << u"casual"_qs << u"Casual"_qs << int(Validation::reserved);
    QTest::newRow("stored casual kept") << u"casual"_qs << u"casual"_qs << int(Validation::none);
    QTest::newRow("stored casual kept, spaces around") << u"casual"_qs << u" casual "_qs << int(Validation::none);
    QTest::newRow("stored casual renamed freely") << u"casual"_qs << u"Chatty"_qs << int(Validation::none);
}

void TestVoiceEditorRules::names()
{
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(int, validation);
    const std::shared_ptr<Persona> existing = stored.isEmpty() ? nullptr : voice(stored);
    QCOMPARE(int(VoiceEditorView::validation(name, existing.get())), validation);
    // The three answers have to agree. For " CASUAL " the name is reserved and can't be saved; for
    // blanks it isn't reserved, yet still can't be saved.
    QCOMPARE(VoiceEditorView::nameIsReserved(name, existing.get()), Validation(validation) == Validation::reserved);
    QCOMPARE(VoiceEditorView::canSave(name, existing.get()), Validation(validation) == Validation::none);
}

void TestVoiceEditorRules::previewKey_data()
{
    QTest::addColumn<PersonaDraft>("draft");
    QTest::addColumn<QString>("key");

    // The order is tone, formality, length, contractions, filler words, emoji, instructions. Empty
    // instructions still leave the last bar in place.
    QTest::newRow("new voice") << newDraft << u"neutral|inherit|inherit|false|true|false|"_qs;
    PersonaDraft piped = newDraft;
    piped.tone = PersonaTone::executive;
    piped.formality = PersonaFormality::formal;
    piped.length = PersonaLength::concise;
    piped.expandContractions = true;
    piped.stripFillerWords = false;
    piped.addEmoji = true;
    // Neither the bar is escaped nor the space trimmed. As the instructions come last, a bar in
    // them can't be taken for the end of an earlier part.
    piped.customInstruction = u"a|b "_qs;
    QTest::newRow("instructions with |") << piped << u"executive|formal|concise|true|false|true|a|b "_qs;
    // Name, description, icon and colour don't change the key, so editing them leaves it equal to
    // that of the untouched draft.
    PersonaDraft renamed = newDraft;
    renamed.name = u"Ana"_qs;
    renamed.personaDescription = u"For mail"_qs;
    renamed.iconName = u"leaf"_qs;
    renamed.colorHex = u"#141414"_qs;
    QTest::newRow("identity is not part of it") << renamed << u"neutral|inherit|inherit|false|true|false|"_qs;
}

void TestVoiceEditorRules::previewKey()
{
    QFETCH(PersonaDraft, draft);
    QFETCH(QString, key);
    QCOMPARE(VoiceEditorView::previewKey(draft), key);
}

void TestVoiceEditorRules::previewRequest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("instructions");
    QTest::addColumn<QString>("sentName");
    QTest::addColumn<std::optional<QString>>("sentInstructions");

    QTest::newRow("blank name, no instructions") << QString() << QString() << u"Preview"_qs << std::optional<QString>();
    QTest::newRow("name of spaces") << u"   "_qs << u"Be brief."_qs << u"Preview"_qs << std::optional(u"Be brief."_qs);
    // Name and instructions are treated differently: the name is trimmed, but instructions are
    // left out only when truly empty, so three spaces are sent as they are.
    QTest::newRow("name trimmed, instructions of spaces sent")
        << u"  Ana  "_qs << u"   "_qs << u"Ana"_qs << std::optional(u"   "_qs);
}

void TestVoiceEditorRules::previewRequest()
{
    QFETCH(QString, name);
    QFETCH(QString, instructions);
    QFETCH(QString, sentName);
    QFETCH(std::optional<QString>, sentInstructions);
    PersonaDraft draft = newDraft;
    draft.name = name;
    draft.customInstruction = instructions;
    draft.tone = PersonaTone::casual;
    draft.addEmoji = true;
    QCOMPARE(VoiceEditorView::previewName(name), sentName);

    // From here on this local hides the helper function of the same name.
    const std::shared_ptr<Persona> voice = VoiceEditorView::previewVoice(draft, when);
    QCOMPARE(voice->name(), sentName);
    // The preview voice has a colour of its own: the draft still holds #1A2842 from newDraft.
    QCOMPARE(voice->colorHex(), u"#E8520A"_qs);
    QCOMPARE(voice->iconName(), u"person.circle"_qs);
    QCOMPARE(voice->sortOrder(), 100);
    QVERIFY(!voice->isBuiltIn());

    const CompositionRequest request = VoiceEditorView::previewRequest(*voice);
    // Fields not set here keep their defaults, so a further value that the request puts into its
    // JSON makes the comparison fail.
    CompositionRequest expected;
    expected.rawTranscript = VoiceEditorView::sampleUtterance();
    expected.outputMode = OutputMode::clean;
    expected.personaName = sentName;
    expected.personaToneRaw = u"casual"_qs;
    expected.personaFormalityRaw = u"inherit"_qs;
    expected.personaLengthRaw = u"inherit"_qs;
    expected.personaStripFillerWords = true;
    expected.personaAddEmoji = true;
    expected.personaCustomInstruction = sentInstructions;
    QCOMPARE(request.toJson(), expected.toJson());
    // The length in UTF-16 units guards the sample text against an unnoticed edit.
    QCOMPARE(VoiceEditorView::sampleUtterance().size(), 116);
}

void TestVoiceEditorRules::previewNotes()
{
    const QString ai = u"Written by AI, exactly as your dictation will be."_qs;
    const QString quick = u"This quick preview uses on-device rules. Tap Preview with AI to see tone and extra "
                          u"instructions at work."_qs;
    const QString offline = u"This preview uses on-device rules. Sign in and turn on Voices in Settings, and tone "
                            u"and extra instructions shape the result too."_qs;
    // The first flag decides alone: the AI note also comes back in the last check, where the
    // fourth flag is false.
    QCOMPARE(VoiceEditorView::previewNote(true, false, false), ai);
    // The quick note takes both the second and the third flag; with either one missing, the two
    // checks below get the offline note.
    QCOMPARE(VoiceEditorView::previewNote(false, true, true), quick);
    QCOMPARE(VoiceEditorView::previewNote(false, true, false), offline);
    QCOMPARE(VoiceEditorView::previewNote(false, false, true), offline);
    // A build with no account service to sign in to.
    const QString noService = u"This preview uses on-device rules. Tone and extra instructions shape the result "
                              u"only with Voices, which aren't available in this version of Tavro."_qs;
    // The fourth argument may be left out, as above; passing false turns what would be the offline
    // note into this one.
    QCOMPARE(VoiceEditorView::previewNote(false, false, false, false), noService);
    QCOMPARE(VoiceEditorView::previewNote(false, false, true, false), noService);
    QCOMPARE(VoiceEditorView::previewNote(true, false, false, false), ai);
}

QTEST_MAIN(TestVoiceEditorRules)
#include "tst_VoiceEditorRules.moc"
