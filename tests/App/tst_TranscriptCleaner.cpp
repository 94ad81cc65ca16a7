/*
 * Pins what the transcript clean-up gives back, from single operations up to the whole road.
 * Tables of hand-written cases go to the caption step, the corrections, the chain and the capitals
 * one at a time, while cleanAll strings the steps together with the dictionary's pairs in between.
 * A second guard replays a stored corpus: generatedInputs makes the texts from a fixed seed,
 * resultsFor computes the results for each, and the replay compares them with the file line by
 * line. The last tests push broken and very large input through the whole road and check limits,
 * such as the length of the result, instead of exact texts.
 */
#include "App/TranscriptCleaner.h"
#include "Foundation/RegularExpression.h"
#include "Models/PronunciationMapper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

// The whole road a transcript takes through the clean-up, as dictation processing runs it.
static QString cleanAll(const QString &text, const QList<PronunciationPair> &pairs = {})
{
    // The captions are taken out before the pairs are applied, so this call sees the words as they
    // came in and not a replacement text from the dictionary.
    const QString captionsRemoved = TranscriptCleaner::removingSoundCaptions(text);
    // The pairs come before the spoken commands: a pair for "comma" takes the word before it can
    // turn into a mark, which the rows with keepsTheWord set to true in
    // badInputGoesThroughWholeChain_data rely on.
    return TranscriptCleaner::cleaned(PronunciationMapper::apply(pairs, captionsRemoved));
}

namespace {

// The build has to define TAVRO_TEST_DATA_DIR as a string literal, since it is joined to the rest
// of the path at compile time. The same path is written when the corpus is made anew.
const QString kCorpusPath = QStringLiteral(TAVRO_TEST_DATA_DIR "/cleaner/corpus.jsonl");

// The results the corpus pins for one input: each operation alone, and the whole road.
QJsonObject resultsFor(const QString &input)
{
    // Each operation gets the raw input, not the result of the one before, so a difference points
    // at the step that changed. The keys are the format of the corpus: a renamed key no longer
    // matches the stored lines.
    return QJsonObject {
        { u"input"_qs, input },
        { u"captions"_qs, TranscriptCleaner::removingSoundCaptions(input) },
        { u"scratch"_qs, TranscriptCleaner::applyScratchThat(input) },
        { u"fillers"_qs, TranscriptCleaner::removingFillerWords(input) },
        { u"chain"_qs, TranscriptCleaner::cleanupChain(input) },
        { u"capitals"_qs, TranscriptCleaner::capitalise(input) },
        { u"cleaned"_qs, cleanAll(input) },
    };
}

// Inputs made of the things the clean-up acts on, joined by every kind of separator, in
// random case, with marks, joiners, prepended signs, other scripts and astral characters.
QStringList generatedInputs()
{
    // Besides plain words there are near misses that hold a command or a filler without being one
    // ("commander", "umbrella", "thatch"), and full stops that end no sentence ("2.5", "e.g.").
    // The length and order of these lists shape the inputs as much as the seed does: one word more
    // changes what later draws pick.
    const QStringList words { u"so"_qs, u"we"_qs, u"should"_qs, u"meet"_qs, u"the"_qs, u"team"_qs, u"and"_qs, u"i"_qs,
        u"think"_qs, u"it"_qs, u"is"_qs, u"great"_qs, u"no"_qs, u"yes"_qs, u"hello"_qs, u"world"_qs, u"ok"_qs, u"a"_qs,
        u"an"_qs, u"to"_qs, u"of"_qs, u"in"_qs, u"you"_qs, u"my"_qs, u"but"_qs, u"if"_qs, u"on"_qs, u"for"_qs,
        u"with"_qs, u"red"_qs, u"say"_qs, u"literally"_qs, u"word"_qs, u"version"_qs, u"2.5"_qs, u"3"_qs, u"e.g."_qs,
        u"i.e."_qs, u"mr."_qs, u"etc."_qs, u"i'm"_qs, u"i'll"_qs, u"i'd"_qs, u"wi-fi"_qs, u"a/i"_qs, u"ipad"_qs,
        u"don't"_qs, u"rock 'n' roll"_qs, u"commander"_qs, u"umbrella"_qs, u"hmm-hmm"_qs, u"thatch"_qs, u"er-"_qs,
        u"_um"_qs, u"um_"_qs, u"x-um"_qs };
    // Some fillers bring their own marks, so that a removal also has to deal with the commas on
    // one or both sides.
    const QStringList fillers { u"um"_qs, u"umm"_qs, u"uh"_qs, u"uhm"_qs, u"erm"_qs, u"er"_qs, u"hmm"_qs, u"hm"_qs,
        u"Um,"_qs, u"UH."_qs, u", um,"_qs, u"hmmm,"_qs };
    const QStringList commands { u"comma"_qs, u"full stop"_qs, u"question mark"_qs, u"exclamation mark"_qs,
        u"exclamation point"_qs, u"new line"_qs, u"new paragraph"_qs, u"COMMA"_qs, u"Full Stop"_qs, u"comma."_qs,
        u"new line,"_qs, u"question mark."_qs };
    const QStringList corrections { u"scratch that"_qs, u"delete that"_qs, u"forget that"_qs, u"ignore that"_qs,
        u"SCRATCH THAT"_qs, u"scratch that,"_qs, u"Scratch that."_qs };
    // Whole captions stand beside halves such as "[unclosed", "*" and ")", which can pair up with
    // a mark from another token, and beside texts that look like captions but stay, such as the
    // five words in parentheses.
    const QStringList captions { u"[Music]"_qs, u"[inaudible]"_qs, u"*laughs*"_qs, u"(door closes)"_qs,
        u"(one two three four five)"_qs, u"[unclosed"_qs, u"*"_qs, u")"_qs, u"MUSIC PLAYING."_qs, u"APPLAUSE"_qs,
        u"I LOVE IT."_qs, u"Beep."_qs, u"bell rings"_qs, u"Chime"_qs, u"( x )"_qs, u"**"_qs };
    const QStringList marks { u"."_qs, u","_qs, u";"_qs, u":"_qs, u"!"_qs, u"?"_qs, u"..."_qs, u",,"_qs, u"!?"_qs,
        u"\""_qs, u"'"_qs, u"("_qs, u")"_qs, u"-"_qs };
    const QStringList unusual { u"é"_qs, u"e\u0301"_qs, u".\u0301"_qs, u"\u0301"_qs, u"\u0600"_qs, u"\U000110BD"_qs,
        u"\U0001F44D\U0001F3FD"_qs, u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs, u"\U0001F1EB\U0001F1F7"_qs,
        u"Привет"_qs, u"世界"_qs, u"مرحبا"_qs, u"straße"_qs, u"ß"_qs, u"İ"_qs, u"ﬁne"_qs, u"\u212A"_qs,
        u"\u017Fcratch"_qs, u"\U0001E95E"_qs, u"\U00011047"_qs, u"\u200D"_qs, u"\u200C"_qs, u"\U0001D49C"_qs,
        u"\u00A0"_qs, u"Ǆ"_qs, u"ǅ"_qs, u"ΣΑΣ"_qs, u"\u0130i"_qs, u"’"_qs, u"“"_qs, u"”"_qs, u"‘"_qs, u"i’ll"_qs,
        u"rock ’n’ um roll"_qs };
    // The plain space stands six times among the 17 entries, which makes it the likeliest pick.
    // The empty entry glues two tokens together: "so" and "um" become "soum", where the filler is
    // no longer a word.
    const QStringList separators { u" "_qs, u" "_qs, u" "_qs, u" "_qs, u" "_qs, u" "_qs, u"  "_qs, u"\t"_qs, u"\n"_qs,
        u"\n\n\n"_qs, u" \n "_qs, u"\r\n"_qs, u"\u000B"_qs, u"\f"_qs, QString(), u" , "_qs, u". "_qs };
    const QStringList unusualSeparators { u"\u0085"_qs, u"\u00A0"_qs, u"\u2028"_qs, u"\u3000"_qs, u"\u200B"_qs };

    // With a fixed seed, and a new generator at each call, every call gives the same list. The
    // order of the draws below counts too: a draw added, dropped or moved shifts all that follow
    // it.
    QRandomGenerator random(2017);
    // Takes one draw and needs a list with at least one entry, as there is nothing to index
    // otherwise.
    const auto pick = [&random](const QStringList &list) { return list[random.bounded(list.size())]; };
    const auto token = [&](bool allowUnusual) {
        // The limits below add up, so each kind's share is the distance to the limit before it: 45
        // in 100 words, 10 fillers, 12 commands, 5 corrections, 7 captions, 9 marks and 12 unusual
        // pieces. A draw of 70, for instance, gives a correction. Without unusual pieces their 12
        // go to the marks.
        const int kind = random.bounded(100);
        QString piece;
        if (kind < 45)
            piece = pick(words);
        else if (kind < 55)
            piece = pick(fillers);
        else if (kind < 67)
            piece = pick(commands);
        else if (kind < 72)
            piece = pick(corrections);
        else if (kind < 79)
            piece = pick(captions);
        else if (kind < 88 || !allowUnusual)
            piece = pick(marks);
        else
            piece = pick(unusual);
        // Said twice or three times in a row, or in another case.
        const int repeat = random.bounded(10);
        // One piece in ten is doubled and one in ten tripled with the middle in capitals, as in
        // "the THE the". This feeds the rule for repeated words, which treats two and three in a
        // row differently (see chain_data).
        if (repeat == 0)
            piece = piece + u' ' + piece;
        else if (repeat == 1)
            piece = piece + u' ' + piece.toUpper() + u' ' + piece;
        // Drawn apart from the repetition, so a tripled piece can still be put in capitals as a
        // whole. The first letter is changed as a single UTF-16 unit: half of a surrogate pair has
        // no upper case and stays, so an emoji is not broken.
        const int casing = random.bounded(12);
        if (casing == 0)
            piece = piece.toUpper();
        else if (casing == 1 && !piece.isEmpty())
            piece[0] = piece[0].toUpper();
        return piece;
    };
    // Puts a separator after each token, the last one included, so that many inputs end in white
    // space.
    const auto text = [&](int tokens, bool allowUnusual) {
        QString result;
        for (int i = 0; i < tokens; ++i) {
            result += token(allowUnusual);
            // Of the draws 0 to 4, 0 picks from the common separators, 1 to 3 give a plain space
            // and 4 picks an unusual one. Without unusual pieces the draw ends at 3, so the last
            // case cannot come up.
            const int separator = random.bounded(allowUnusual ? 5 : 4);
            result += separator == 4 ? pick(unusualSeparators) : separator == 0 ? pick(separators) : u" "_qs;
        }
        return result;
    };

    QStringList inputs;
    // Short texts of 1 to 24 tokens; every third one may hold unusual characters. The others stay
    // with common ones, so that the ordinary rules are also tried undisturbed.
    for (int i = 0; i < 1400; ++i)
        inputs << text(1 + random.bounded(24), i % 3 == 0);
    // Eight long texts of 300 to 999 tokens, every other one with unusual characters. Together
    // with the short ones this makes 1408 inputs, the number of lines the corpus has to have.
    for (int i = 0; i < 8; ++i)
        inputs << text(300 + random.bounded(700), i % 2 == 0);
    return inputs;
}

} // namespace

// Qt Test runs each private slot as a test, except that one ending in _data fills the table for
// the slot named like it without the ending. The two are tied by name alone, so they have to be
// renamed together.
class TestTranscriptCleaner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void soundCaptions_data();
    void soundCaptions();
    void scratchThat_data();
    void scratchThat();
    void spokenCommands_data();
    void spokenCommands();
    void commandsRespectCharacters_data();
    void commandsRespectCharacters();
    void unusualCharactersThroughTheWholeRoad_data();
    void unusualCharactersThroughTheWholeRoad();
    void whiteSpaceIsTheRegexClass();
    void corpusResultsAreUnchanged();
    void capitals_data();
    void capitals();
    void chain_data();
    void chain();
    void replaceStopsAfterFivePasses();
    void replaceWithBrokenPatternKeepsText();
    void scratchThatActsOnTwentyCommandsAtMost();
    void badInputGoesThroughWholeChain_data();
    void badInputGoesThroughWholeChain();
};

// Many rows stand on both sides of a limit: 40 characters between asterisks go and 41 stay, "MUSIC
// PLAYING." goes and "I LOVE IT.", with its one-letter first word, stays. When a rule is moved,
// both rows of its pair need a look.
void TestTranscriptCleaner::soundCaptions_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bracketed") << u"[Music]"_qs << QString();
    QTest::newRow("asterisks") << u"*laughs*"_qs << QString();
    QTest::newRow("parenthesis") << u"(door closes)"_qs << QString();
    QTest::newRow("inside speech") << u"Hello [inaudible] world"_qs << u"Hello world"_qs;
    QTest::newRow("sound word with full stop") << u"Beep."_qs << QString();
    QTest::newRow("two sound words are speech") << u"Beep beep"_qs << u"Beep beep"_qs;
    QTest::newRow("single capital sound word") << u"APPLAUSE."_qs << QString();
    QTest::newRow("capitals caption then speech") << u"MUSIC PLAYING. Hello there."_qs << u"Hello there."_qs;
    QTest::newRow("capitals with one-letter first word") << u"I LOVE IT."_qs << u"I LOVE IT."_qs;
    QTest::newRow("five words in parentheses stay")
        << u"Note (one two three four five) here"_qs << u"Note (one two three four five) here"_qs;
    // The limit counts what is between the asterisks: this text is 43 characters long in all.
    const QString span41 = u'*' + QString(41, u'a') + u'*';
    QTest::newRow("41 characters between asterisks stay") << span41 << span41;
    QTest::newRow("40 characters between asterisks go") << (u'*' + QString(40, u'a') + u"* ok"_qs) << u"ok"_qs;
    QTest::newRow("only punctuation") << u"... !? ,"_qs << QString();
    QTest::newRow("line breaks become spaces") << u"one\ntwo\r\n\nthree"_qs << u"one two three"_qs;
    // Two kinds of caption in one text: the bracketed one goes, and what is left, "Phone rings!"
    // with its spaces and its mark, counts as a sound phrase too.
    QTest::newRow("sound phrase") << u"  [beep] Phone rings! "_qs << QString();
    // White space is the whole White_Space set, as the pattern \s sees it.
    QTest::newRow("vertical tab") << u"hello\u000Bworld"_qs << u"hello world"_qs;
    QTest::newRow("next line (NEL)") << u"hello\u0085world"_qs << u"hello world"_qs;
    // White space at either end is dropped, and the run of four different separators in the middle
    // becomes one space.
    QTest::newRow("mixed separators") << u"\u000Ba\u0085\u2028\u00A0\u3000b\u2029\u000C"_qs << u"a b"_qs;
    // Punctuation beyond U+FFFF is trimmed from the key like any other.
    QTest::newRow("astral punctuation alone") << u"\U0001E95E"_qs << QString();
    QTest::newRow("sound word and astral punctuation") << u"Beep\U0001E95E"_qs << QString();
    QTest::newRow("astral punctuation around a sound word") << u"\U00011047 Chime \U00010100"_qs << QString();
    QTest::newRow("astral punctuation and white space") << u"\U0001E95E\u000B\U00011047"_qs << QString();
    // A letter and an emoji beyond U+FFFF are surrogate pairs just like the punctuation above.
    // They have to stay, which shows that the whole code point is judged and not its halves.
    QTest::newRow("astral letter stays") << u"\U0001D49C"_qs << u"\U0001D49C"_qs;
    QTest::newRow("emoji stays") << u"\U0001F642"_qs << u"\U0001F642"_qs;
}

// Runs the caption step alone, so the expected texts keep their small first letters and their
// fillers.
void TestTranscriptCleaner::soundCaptions()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptCleaner::removingSoundCaptions(input), expected);
}

// A command takes back the text since the last sentence end, together with itself and the mark
// after it. In the first row " No, scratch that," goes and one space joins "Send it Monday." to
// "Tuesday.". If nothing is kept before the command, no space is put in front, as "file." shows.
void TestTranscriptCleaner::scratchThat_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("retracts the clause") << u"Send it Monday. No, scratch that, Tuesday."_qs
                                         << u"Send it Monday. Tuesday."_qs;
    QTest::newRow("no earlier sentence end") << u"Call Bob scratch that call Alice"_qs << u"call Alice"_qs;
    QTest::newRow("phrase counts as the command") << u"Please delete that file."_qs << u"file."_qs;
    QTest::newRow("capitals") << u"Buy milk. Buy eggs SCRATCH THAT bread"_qs << u"Buy milk. bread"_qs;
    // The joining space is put after a line feed as well, hence the space before "right" in the
    // expected text.
    QTest::newRow("line feed is a sentence end")
        << u"Line one\nwrong words forget that right words"_qs << u"Line one\n right words"_qs;
    QTest::newRow("not a whole word") << u"scratch thatch"_qs << u"scratch thatch"_qs;
    // The full stop after the first command goes with it. If it stayed, it would be a sentence end
    // of its own and be left standing after "A.".
    QTest::newRow("two commands") << u"A. b ignore that. c scratch that d"_qs << u"A. d"_qs;
    // Characters are grapheme clusters: a mark carried by a full stop makes it another character.
    QTest::newRow("accent on a full stop") << u"x.\u0301 scratch that y"_qs << u"y"_qs;
    QTest::newRow("joiner on a full stop") << u"x.\u200D scratch that y"_qs << u"y"_qs;
    QTest::newRow("accented letter before") << u"A. b\u0301 scratch that c"_qs << u"A. c"_qs;
    QTest::newRow("emoji with skin tone") << u"A. \U0001F44D\U0001F3FD scratch that c"_qs << u"A. c"_qs;
    // Here the full stop stands right before the command, so the sentence it closes is the one
    // taken back: emoji, stop and command all go.
    QTest::newRow("family emoji ends the clause")
        << u"\U0001F468\u200D\U0001F469\u200D\U0001F467. scratch that y"_qs << u"y"_qs;
    QTest::newRow("family emoji after a sentence")
        << u"Stop. \U0001F468\u200D\U0001F469\u200D\U0001F467 scratch that y"_qs << u"Stop. y"_qs;
    // The command swallows the space and the full stop after it, but the next space carries the
    // accent and is another character, so it stays. With the joining space before it, two spaces
    // come out.
    QTest::newRow("mark on the space after") << u"a. b scratch that . \u0301c"_qs << u"a.  \u0301c"_qs;
    // A command that starts inside a character (after a prepended mark) ends the corrections.
    QTest::newRow("prepended number sign") << u"\u0600scratch that x"_qs << u"\u0600scratch that x"_qs;
    // This sign takes two UTF-16 units, so the command starts at index 2 and is still inside the
    // first character.
    QTest::newRow("astral prepended sign") << u"\U000110BDscratch that x"_qs << u"\U000110BDscratch that x"_qs;
    QTest::newRow("stops at the one inside a character")
        << u"a. b scratch that c. \u0600delete that d"_qs << u"a. c. \u0600delete that d"_qs;
}

void TestTranscriptCleaner::scratchThat()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptCleaner::applyScratchThat(input), expected);
}

// These rows take the whole road, so the expected texts have their capitals too. A command stays a
// word when the word before it speaks of the mark, as in "the comma" or "say full stop".
void TestTranscriptCleaner::spokenCommands_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comma and question mark")
        << u"Hello comma how are you question mark"_qs << u"Hello, how are you?"_qs;
    QTest::newRow("naming the comma") << u"type the comma here"_qs << u"Type the comma here"_qs;
    QTest::newRow("naming a full stop") << u"say full stop"_qs << u"Say full stop"_qs;
    QTest::newRow("naming an exclamation point") << u"a red exclamation point"_qs << u"A red exclamation point"_qs;
    // The comma parts the command from the word before it, so it is acted on, and the two commas
    // come out as one.
    QTest::newRow("after a comma it is a command") << u"I said, comma"_qs << u"I said,"_qs;
    // A comma at the very start does not pass the capital on to the next letter, unlike the
    // opening quote in capitals_data.
    QTest::newRow("at the very start") << u"comma hello"_qs << u", hello"_qs;
    QTest::newRow("full stop and new paragraph")
        << u"first part full stop new paragraph second part"_qs << u"First part.\n\nSecond part"_qs;
    QTest::newRow("new line") << u"dear Sam new line thanks"_qs << u"Dear Sam\nThanks"_qs;
    // The full stop that came with the spoken command is dropped, so "wow exclamation mark. great"
    // gets one mark and not "!.".
    QTest::newRow("exclamation mark with its own full stop") << u"wow exclamation mark. great"_qs << u"Wow! Great"_qs;
    QTest::newRow("case-insensitive") << u"Yes COMMA please"_qs << u"Yes, please"_qs;
    QTest::newRow("part of a word is no command") << u"commander is here"_qs << u"Commander is here"_qs;
}

void TestTranscriptCleaner::spokenCommands()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(cleanAll(input), expected);
}

// Checks that a command is replaced only where it begins and ends on whole characters. The chain
// runs here without the capitals and without a final trim, so the expected texts start small and
// "said, " keeps its last space.
void TestTranscriptCleaner::commandsRespectCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // A match that starts or ends inside a character stays as it is.
    QTest::newRow("mark on the space after") << u"comma \u0301"_qs << u"comma \u0301"_qs;
    QTest::newRow("mark on the space, then words") << u"a comma \u0301b"_qs << u"a comma \u0301b"_qs;
    QTest::newRow("prepended number sign") << u"\u0600comma x"_qs << u"\u0600comma x"_qs;
    QTest::newRow("astral prepended sign") << u"\U000110BDnew line x"_qs << u"\U000110BDnew line x"_qs;
    // Each match is judged by itself: the first "comma" is joined to the sign and stays, the
    // second still becomes a mark.
    QTest::newRow("the others still change") << u"\u0600comma x comma y"_qs << u"\u0600comma x, y"_qs;
    // The character before the command is judged whole.
    QTest::newRow("accented comma is no comma") << u"said,\u0301 comma"_qs << u"said,\u0301 comma"_qs;
    QTest::newRow("plain comma before") << u"said, comma"_qs << u"said, "_qs;
    QTest::newRow("emoji with skin tone") << u"ok \U0001F44D\U0001F3FD comma b"_qs << u"ok \U0001F44D\U0001F3FD, b"_qs;
    QTest::newRow("family emoji") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467 full stop ok"_qs
                                  << u"\U0001F468\u200D\U0001F469\u200D\U0001F467. ok"_qs;
    // "the" with an accent on its last letter is a different word from "the", so it does not name
    // the mark and the command is acted on.
    QTest::newRow("accented word names no mark") << u"the\u0301 comma"_qs << u"the\u0301, "_qs;
}

void TestTranscriptCleaner::commandsRespectCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptCleaner::cleanupChain(input), expected);
}

// Rows from the tables above, sent on through the later steps. The NEL row needs their order: the
// caption step first turns each NEL into a space, and "comma" between spaces is then a command.
void TestTranscriptCleaner::unusualCharactersThroughTheWholeRoad_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("vertical tab") << u"hello\u000Bworld"_qs << u"Hello world"_qs;
    QTest::newRow("NEL between commands") << u"yes\u0085comma\u0085no"_qs << u"Yes, no"_qs;
    QTest::newRow("astral punctuation after a sound word") << u"Beep\U0001E95E"_qs << QString();
    QTest::newRow("accent on a full stop") << u"x.\u0301 scratch that y"_qs << u"Y"_qs;
    QTest::newRow("prepended number sign") << u"\u0600scratch that x"_qs << u"\u0600scratch that x"_qs;
    QTest::newRow("comma with a mark after") << u"comma \u0301"_qs << u"Comma \u0301"_qs;
}

void TestTranscriptCleaner::unusualCharactersThroughTheWholeRoad()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(cleanAll(input), expected);
}

void TestTranscriptCleaner::whiteSpaceIsTheRegexClass()
{
    // Every code point of the first plane, between two letters: collapsed exactly where the
    // regular expression \s would match it.
    const auto space = RegularExpression::compile(u"\\s"_qs);
    // The counter is wider than the 16 bits it runs through: a char16_t would wrap from 0xFFFF
    // back to 0 and the loop would not end.
    for (char32_t codePoint = 0; codePoint < 0x10000; ++codePoint) {
        // A lone surrogate is half a character and no code point for the pattern to judge.
        if (QChar::isSurrogate(codePoint))
            continue;
        const QString middle { QChar(char16_t(codePoint)) };
        // The expected text comes from the pattern itself and not from a list, so the two ways of
        // finding white space cannot drift apart unnoticed. The letters on both sides keep the
        // character from being trimmed off an end.
        const QString expected = space->firstMatch(middle) ? u"a b"_qs : u"a"_qs + middle + u'b';
        if (TranscriptCleaner::removingSoundCaptions(u"a"_qs + middle + u'b') != expected)
            QFAIL(qPrintable(u"U+%1"_qs.arg(uint(codePoint), 4, 16, QChar(u'0'))));
    }
}

// Replays each stored input and compares each stored result with what the code gives now. The
// inputs come from the file, so the generator is needed only for writing it and for the number of
// lines.
void TestTranscriptCleaner::corpusResultsAreUnchanged()
{
    // After an intended change of results, write the corpus anew with
    // TAVRO_WRITE_CLEANER_CORPUS=1 and review its difference.
    if (qEnvironmentVariableIsSet("TAVRO_WRITE_CLEANER_CORPUS")) {
        // The file lives only in this block: its destructor closes it and writes out what is
        // buffered before the same path is opened for reading below. A run that writes therefore
        // also checks what it wrote.
        QFile out(kCorpusPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString &input : generatedInputs())
            out.write(QJsonDocument(resultsFor(input)).toJson(QJsonDocument::Compact) + '\n');
    }
    QFile file(kCorpusPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(kCorpusPath));
    int rows = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        QJsonParseError error {};
        // Each line has to be a JSON document of its own; an empty line is a parse error and fails
        // the test.
        const QJsonObject stored = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject now = resultsFor(stored.value(u"input"_qs).toString());
        // Goes through the stored keys, so a result added to resultsFor is compared only once the
        // corpus has been written anew. A stored key that resultsFor lacks gives an undefined
        // value, which differs and fails.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            if (now.value(it.key()) != it.value()) {
                // The values are wrapped in objects because a JSON document holds only an object
                // or an array, and the JSON form shows line feeds and tabs as escapes. The three
                // texts go into one arg call, so a "%3" inside one of them is not filled in by the
                // next.
                QFAIL(qPrintable(u"row %1, %2: %3 instead of %4"_qs.arg(rows + 1).arg(it.key(),
                    QString::fromUtf8(QJsonDocument(QJsonObject { { u"now"_qs, now.value(it.key()) } })
                                          .toJson(QJsonDocument::Compact)),
                    QString::fromUtf8(
                        QJsonDocument(QJsonObject { { u"stored"_qs, it.value() } }).toJson(QJsonDocument::Compact)))));
            }
        }
        ++rows;
    }
    // Without the count, a file cut short, or an empty one, would pass, since the lines that are
    // left still match.
    QCOMPARE(rows, generatedInputs().size());
}

// A capital follows a sentence mark only if white space comes after it ("a.b" keeps its b) and the
// mark does not belong to an abbreviation such as "e.g." or "mr.".
void TestTranscriptCleaner::capitals_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pronoun") << u"i think i'm right"_qs << u"I think I'm right"_qs;
    QTest::newRow("curly apostrophe") << u"so i’ve seen"_qs << u"So I’ve seen"_qs;
    QTest::newRow("sentence starts") << u"hi. how are you? fine"_qs << u"Hi. How are you? Fine"_qs;
    QTest::newRow("after e.g.") << u"see e.g. this"_qs << u"See e.g. this"_qs;
    QTest::newRow("version number") << u"version 2.5 is out"_qs << u"Version 2.5 is out"_qs;
    // The digit uses up the start of the sentence, so "apples" stays small.
    QTest::newRow("starts with a digit") << u"3 apples. ok"_qs << u"3 apples. Ok"_qs;
    QTest::newRow("opening quote") << u"\"hello\" she said"_qs << u"\"Hello\" she said"_qs;
    QTest::newRow("i inside words") << u"my wi-fi and ipad"_qs << u"My wi-fi and ipad"_qs;
    QTest::newRow("lone i at the end") << u"so do i"_qs << u"So do I"_qs;
    QTest::newRow("i before a full stop") << u"it was i. then"_qs << u"It was I. Then"_qs;
    QTest::newRow("i in a path") << u"open a/i now"_qs << u"Open a/i now"_qs;
    QTest::newRow("abbreviation mr") << u"ask mr. smith"_qs << u"Ask mr. smith"_qs;
    QTest::newRow("line feed") << u"one\ntwo"_qs << u"One\nTwo"_qs;
    QTest::newRow("no space after mark") << u"a.b"_qs << u"A.b"_qs;
    // The text grows here, as one ß becomes two letters: positions found before the change do not
    // fit the text after it.
    QTest::newRow("longer upper case") << u"straße. ßig"_qs << u"Straße. SSig"_qs;
    QTest::newRow("other scripts") << u"привет. мир"_qs << u"Привет. Мир"_qs;
}

void TestTranscriptCleaner::capitals()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptCleaner::capitalise(input), expected);
}

// A removed filler takes a comma with it, so "think, um, we" keeps one and not two. Repeated words
// have two limits: a short word such as "the" is cut at two in a row, while "no" stays at two and
// is cut at three.
void TestTranscriptCleaner::chain_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("filler between commas") << u"I think, um, we should"_qs << u"I think, we should"_qs;
    QTest::newRow("filler at the start") << u"Um, so"_qs << u"so"_qs;
    QTest::newRow("long filler anywhere") << u"we ummm need hmmm, milk"_qs << u"we need milk"_qs;
    QTest::newRow("filler at a line start") << u"first\nuh second"_qs << u"first\nsecond"_qs;
    QTest::newRow("short word twice") << u"the the cat"_qs << u"the cat"_qs;
    QTest::newRow("other word twice stays") << u"no no"_qs << u"no no"_qs;
    QTest::newRow("other word three times") << u"no no no"_qs << u"no"_qs;
    QTest::newRow("ellipsis") << u"wait..."_qs << u"wait."_qs;
    QTest::newRow("space before comma") << u"hello , world"_qs << u"hello, world"_qs;
    QTest::newRow("four line feeds") << u"a\n\n\n\nb"_qs << u"a\n\nb"_qs;
    QTest::newRow("spaces around line feed") << u"a  \t\n   b"_qs << u"a\nb"_qs;
    QTest::newRow("umbrella untouched") << u"umbrella"_qs << u"umbrella"_qs;
    QTest::newRow("hmm-hmm untouched") << u"hmm-hmm"_qs << u"hmm-hmm"_qs;
    // The apostrophe does not shield the filler after the space: "um" goes and "'n'" stays whole.
    QTest::newRow("filler after apostrophe untouched") << u"rock 'n' um roll"_qs << u"rock 'n' roll"_qs;
    QTest::newRow("repeated spaces") << u"a    b"_qs << u"a b"_qs;
}

void TestTranscriptCleaner::chain()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The chain can leave a space at the end, as "said, " in commandsRespectCharacters_data shows,
    // so the ends are trimmed here and only the inside is compared.
    QCOMPARE(TranscriptCleaner::cleanupChain(input).trimmed(), expected);
}

// The replacement holds the very letter the pattern looks for, so there is a match again after
// each pass: b, ab, aab, aaab, aaaab, aaaaab. Only the limit of five ends this.
void TestTranscriptCleaner::replaceStopsAfterFivePasses()
{
    // Every pass doubles the a's that the next pass can match again.
    QCOMPARE(TranscriptCleaner::replace(u"b"_qs, u"b"_qs, u"ab"_qs, 0), u"aaaaab"_qs);
    // A stable text stops early.
    QCOMPARE(TranscriptCleaner::replace(u"x"_qs, u"abc"_qs, u"y"_qs, 0), u"abc"_qs);
}

// The text holds the pattern's own characters, so reading the broken pattern as plain text would
// show up as "text x".
void TestTranscriptCleaner::replaceWithBrokenPatternKeepsText()
{
    QCOMPARE(TranscriptCleaner::replace(u"(unclosed"_qs, u"text (unclosed"_qs, u"x"_qs, 0), u"text (unclosed"_qs);
}

// There is no sentence end in the text, so each command takes back all that is left before it.
// Twenty of them remove Word0 to Word19, and Word20 is the first word to stay.
void TestTranscriptCleaner::scratchThatActsOnTwentyCommandsAtMost()
{
    QString text;
    for (int i = 0; i < 25; ++i)
        text += u"Word%1 scratch that "_qs.arg(i);
    text += u"end"_qs;
    // Twenty commands are acted on; the remaining five stay with the words after the last one.
    QCOMPARE(TranscriptCleaner::applyScratchThat(text),
        u"Word20 scratch that Word21 scratch that Word22 scratch that Word23 scratch that Word24 scratch that end"_qs);
}

void TestTranscriptCleaner::badInputGoesThroughWholeChain_data()
{
    QTest::addColumn<QString>("input");
    // The dictionary's word "comma" is in the input and outlives "scratch that".
    QTest::addColumn<bool>("keepsTheWord");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("only punctuation") << u".,;:!?()[]**\"'"_qs << false;
    // Built unit by unit to get half characters in three places: a high one before a command, a
    // low one before a full stop, and a high one at the very end, where a look at the next unit
    // finds nothing. "comma" is in the sentence taken back, hence false.
    QString lone;
    lone.append(QChar(0xD800));
    lone.append(u"comma i "_qs);
    lone.append(QChar(0xDC00));
    lone.append(u". scratch that "_qs);
    lone.append(QChar(0xDBFF));
    QTest::newRow("unpaired surrogates") << lone << false;
    QTest::newRow("mixed scripts")
        << u"Привет comma 世界 question mark مرحبا. scratch that שלום 🙂 new line i"_qs << false;
    QString megabyte;
    const QStringList words { u"um"_qs, u"the"_qs, u"comma"_qs, u"scratch that"_qs, u"HELLO"_qs, u"i"_qs, u"[music]"_qs,
        u"no no no"_qs, u"..."_qs, u"new paragraph"_qs, u"e.g."_qs, u"*x*"_qs };
    // The fixed seed makes the same megabyte at each run, so a failure can be repeated.
    QRandomGenerator random(42);
    while (megabyte.size() < 1'000'000)
        megabyte += words[random.bounded(words.size())] + u' ';
    QTest::newRow("a megabyte of commands") << megabyte << true;
    // Six characters 170,000 times over make 1,020,000, and so does the row below, where not a
    // single space parts the words.
    QTest::newRow("a megabyte of capitals") << QString(u"AB CD "_qs).repeated(170'000) << false;
    QTest::newRow("a megabyte without spaces") << QString(u"comma."_qs).repeated(170'000) << true;
}

void TestTranscriptCleaner::badInputGoesThroughWholeChain()
{
    QFETCH(QString, input);
    QFETCH(bool, keepsTheWord);
    QElapsedTimer timer;
    timer.start();
    // The replacement is three characters long, and a template would read $1 as a group and the
    // backslash as an escape. It is shorter than "comma", so the pair cannot lengthen the text and
    // upset the size check at the end.
    const QString result = cleanAll(input, { { u"comma"_qs, u"$1\\"_qs } });
    // The time is only printed, with no limit checked, so a slow machine does not fail the test.
    qInfo("%lld characters in %lld ms", qlonglong(input.size()), qlonglong(timer.elapsed()));
    // The dictionary's replacement is written as it stands, never read as a pattern's template.
    QCOMPARE(result.contains(u"$1\\"_qs), keepsTheWord);
    // The clean-up never cuts a character in two.
    if (QStringView(input).isValidUtf16())
        QVERIFY(QStringView(result).isValidUtf16());
    // Nothing is made up: what comes out is never longer than what went in, less a closing mark.
    QVERIFY2(result.size() <= input.size() + 1,
        qPrintable(u"%1 characters from %2"_qs.arg(result.size()).arg(input.size())));
}

// Starts without a GUI application, so the test needs no display. The class is declared in this
// source, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestTranscriptCleaner)
#include "tst_TranscriptCleaner.moc"
