/*
 * Pins down the exact text that RewritingInstructions produces for the model, both for composing a
 * dictation and for rewriting a text. The full compose instructions are checked against a template
 * file whose placeholders are filled from the data rows, while the spelling rule, the app lines,
 * the user message and the rewrite prompts are also tested on their own. All expected wording is
 * written out in the tests or the template, so a changed sentence in the service has to be changed
 * here as well.
 */
#include "Services/RewritingInstructions.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Either part may be absent. A context with both parts missing is still a context, which the
// prompt words differently from having none.
std::optional<ActiveAppContext> app(std::optional<QString> name, std::optional<QString> bundleIdentifier = {})
{
    ActiveAppContext context;
    context.appName = std::move(name);
    context.bundleIdentifier = std::move(bundleIdentifier);
    return context;
}

// Spelled out and not fetched from the class under test; otherwise a changed wording would go
// unnoticed.
const QString british = u"Use British English spelling and conventions (colour, organise, 5 October)."_qs;
const QString american = u"Use American English spelling and conventions (color, organize, October 5)."_qs;
const QString prose = u"Write it as clean, natural prose."_qs;
// Expected for the structured mode only; the raw and clean rows share the prose sentence above.
const QString structure
    = u"Where the thoughts have structure, use short bullet points or headings; otherwise clean prose."_qs;
// The bare form, without the note about where an emoji may go. That note appears only in the rows
// that have a voice.
const QString noVoice = u"Expand contractions: false\nAdd emoji: false"_qs;
const QString email = u"This is an email. Do not add a greeting or sign-off the speaker didn't say."_qs;
const QString chat = u"This is a chat message. No greeting or sign-off."_qs;
const QString code = u"This is a code or terminal context. Keep identifiers, file names, flags and commands exactly "
                     u"as spoken. Do not add extra punctuation."_qs;
const QString document = u"This is a document or notes. Use paragraph breaks between topics."_qs;

} // namespace

// Holds no state: the tests call static functions with values from their rows, so they can run in
// any order.
class TestRewritingInstructions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void composeInstructions_data();
    void composeInstructions();
    void spellingRule_data();
    void spellingRule();
    void appLines_data();
    void appLines();
    void composeUserMessage_data();
    void composeUserMessage();
    void rewriteInstructions_data();
    void rewriteInstructions();
};

// The whole instruction text, character for character: the fixed text comes from a copy kept
// with the tests, and each row names the exact lines put into it.
void TestRewritingInstructions::composeInstructions_data()
{
    QTest::addColumn<int>("outputMode");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("hasVoice");
    QTest::addColumn<bool>("expandContractions");
    QTest::addColumn<bool>("addEmoji");
    QTest::addColumn<QVariant>("appName"); // null: no context at all
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<QString>("outputSentence");
    QTest::addColumn<QString>("voiceLines");
    QTest::addColumn<QString>("appLines");

    // The modes travel through the table as int and are cast back in the test.
    const int raw = int(OutputMode::raw), clean = int(OutputMode::clean), structured = int(OutputMode::structured);
    // Both flags are true but there is no voice, so both lines must still say false. Without any
    // app context the text is "Unknown app.", not "App: Unknown".
    QTest::newRow("clean, no voice, no app") << clean << u"en_US"_qs << false << true << true << QVariant() << american
                                             << prose << noVoice << u"Unknown app."_qs;
    QTest::newRow("structured, contractions, Mail")
        << structured << u"en_GB"_qs << true << true << false << QVariant(u"Mail"_qs) << british << structure
        << u"Expand contractions: true\nAdd emoji: false (if true, at most one, at the very end)"_qs
        << u"App: Mail\n"_qs + email;
    // Raw mode has no sentence of its own and gets the prose one.
    QTest::newRow("raw, emoji, Slack") << raw << u"en_AU"_qs << true << false << true << QVariant(u"Slack"_qs)
                                       << british << prose
                                       << u"Expand contractions: false\nAdd emoji: true (if true, at most one, at "
                                          u"the very end)"_qs
                                       << u"App: Slack\n"_qs + chat;
    // Canadian English takes the American rule, unlike the British, Australian and Irish rows
    // around it.
    QTest::newRow("clean, both flags, code")
        << clean << u"en_CA"_qs << true << true << true << QVariant(u"Visual Studio Code"_qs) << american << prose
        << u"Expand contractions: true\nAdd emoji: true (if true, at most one, "
           u"at the very end)"_qs
        << u"App: Visual Studio Code\n"_qs + code;
    // With a voice present the emoji note is written even though the flag is false. That is what
    // sets this row apart from one with no voice at all.
    QTest::newRow("structured, voice off, document")
        << structured << u"en_IE"_qs << true << false << false << QVariant(u"Microsoft Word"_qs) << british << structure
        << u"Expand contractions: false\nAdd emoji: false (if true, at most one, at the very end)"_qs
        << u"App: Microsoft Word\n"_qs + document;
    QTest::newRow("clean, general field, French")
        << clean << u"fr_FR"_qs << false << false << false << QVariant(u"Firefox"_qs)
        << u"Write in the speaker's language (fran\u00e7ais (France)) with "
           u"its normal spelling and punctuation."_qs
        << prose << noVoice << u"App: Firefox\nGeneral text field."_qs;
}

void TestRewritingInstructions::composeInstructions()
{
    QFETCH(int, outputMode);
    QFETCH(QString, locale);
    QFETCH(bool, hasVoice);
    QFETCH(bool, expandContractions);
    QFETCH(bool, addEmoji);
    QFETCH(QVariant, appName);
    QFETCH(QString, spelling);
    QFETCH(QString, outputSentence);
    QFETCH(QString, voiceLines);
    QFETCH(QString, appLines);

    // The macro has to expand to a string literal, as it is joined with the rest of the path at
    // compile time.
    QFile file(QStringLiteral(TAVRO_TEST_DATA_DIR "/rewriting/compose-instructions.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read without the text flag, so line endings arrive as stored. Converted ones would lengthen
    // the pieces and fail the size check below.
    QString expected = QString::fromUtf8(file.readAll());
    // The four fixed pieces around the placeholders: 854, 488, 281 and 29 characters.
    const QStringList fixed = expected.split(QRegularExpression(u"\\[\\[[A-Z ]+\\]\\]"_qs));
    // Four placeholders split the text into five pieces. The last must be empty: the template ends
    // with the app lines, and even a trailing line break would make its size 1.
    QCOMPARE(fixed.size(), 5);
    QCOMPARE((QList<qsizetype> { fixed[0].size(), fixed[1].size(), fixed[2].size(), fixed[3].size(), fixed[4].size() }),
        (QList<qsizetype> { 854, 488, 281, 29, 0 }));
    // Done after the size check, since the fixed pieces can no longer be told apart once filled
    // in. A placeholder misspelled here would stay in the expected text and fail the comparison.
    expected.replace(u"[[SPELLING RULE]]"_qs, spelling)
        .replace(u"[[OUTPUT MODE SENTENCE]]"_qs, outputSentence)
        .replace(u"[[VOICE LINES]]"_qs, voiceLines)
        .replace(u"[[APP LINES]]"_qs, appLines);

    CompositionRequest request;
    request.outputMode = OutputMode(outputMode);
    // Name and tone are what make a voice in these rows. Neither value appears in the expected
    // voice lines.
    if (hasVoice) {
        request.personaName = u"Crisp"_qs;
        request.personaToneRaw = u"professional"_qs;
    }
    // Without a voice the flags are not sent, whatever they hold.
    request.personaExpandContractions = expandContractions;
    request.personaAddEmoji = addEmoji;
    // A null name leaves the context unset altogether. Otherwise the identifier is a neutral one,
    // so the app's name alone decides the kind of text field.
    if (!appName.isNull())
        request.appContext = app(appName.toString(), u"org.example.app"_qs);
    QCOMPARE(RewritingInstructions::developerPrompt(request, QLocale(locale)), expected);
}

void TestRewritingInstructions::spellingRule_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // Both separators are accepted, so "en_GB" and "en-GB" must give the same rule.
    for (const QString &locale :
        { u"en_GB"_qs, u"en-GB"_qs, u"en_IE"_qs, u"en_IN"_qs, u"en_AU"_qs, u"en_NZ"_qs, u"en_ZA"_qs })
        QTest::newRow(qPrintable(locale)) << locale << british;
    // American is also the default: plain "en" names no country, and the "C" locale must not end
    // up in the branch that names a foreign language.
    for (const QString &locale : { u"en_US"_qs, u"en_CA"_qs, u"en"_qs, u"C"_qs })
        QTest::newRow(qPrintable(locale)) << locale << american;
    QTest::newRow("de_DE") << u"de_DE"_qs
                           << u"Write in the speaker's language (Deutsch (Deutschland)) with its normal spelling and "
                              u"punctuation."_qs;
}

void TestRewritingInstructions::spellingRule()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(RewritingInstructions::spellingRule(QLocale(locale)), expected);
}

void TestRewritingInstructions::appLines_data()
{
    QTest::addColumn<QVariant>("name"); // null: absent
    QTest::addColumn<QVariant>("bundleIdentifier");
    QTest::addColumn<QString>("expected");

    const QVariant none;
    QTest::newRow("Mail") << QVariant(u"Mail"_qs) << none << u"App: Mail\n"_qs + email;
    // The identifier decides the kind of field here, while the first line still shows the name
    // alone.
    QTest::newRow("keyword only in the identifier")
        << QVariant(u"Workspace Chat"_qs) << QVariant(u"com.Slack.desktop"_qs) << u"App: Workspace Chat\n"_qs + chat;
    // A missing name is shown as "Unknown", yet the identifier is still searched and yields the
    // code rule.
    QTest::newRow("no name") << none << QVariant(u"org.gnome.Terminal"_qs) << u"App: Unknown\n"_qs + code;
    // The name fits two kinds, so the order of the checks matters: e-mail has to be tried before
    // chat.
    QTest::newRow("e-mail wins over chat") << QVariant(u"Teams Mail"_qs) << none << u"App: Teams Mail\n"_qs + email;
    // "Crossword" contains "word", so a keyword matches in the middle of a word and the puzzle
    // counts as a document. Matching whole words only would change this result.
    QTest::newRow("keyword inside a word")
        << QVariant(u"Crossword Puzzle"_qs) << none << u"App: Crossword Puzzle\n"_qs + document;
    QTest::newRow("nothing known") << QVariant(u"Firefox"_qs) << QVariant(u"firefox-esr"_qs)
                                   << u"App: Firefox\nGeneral text field."_qs;
    // The context exists but is empty, which gives the name "Unknown" and the general rule.
    QTest::newRow("neither name nor identifier") << none << none << u"App: Unknown\nGeneral text field."_qs;
}

void TestRewritingInstructions::appLines()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, bundleIdentifier);
    QFETCH(QString, expected);
    // Turns a null cell into an absent value and not an empty string, so that the rows can tell a
    // missing name from an empty one.
    const auto optionalText
        = [](const QVariant &value) { return value.isNull() ? std::nullopt : std::optional(value.toString()); };
    QCOMPARE(
        RewritingInstructions::appContextPrompt(app(optionalText(name), optionalText(bundleIdentifier))), expected);
}

void TestRewritingInstructions::composeUserMessage_data()
{
    QTest::addColumn<int>("outputMode");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("expected");
    // An empty dictionary is written as "None", so the heading is not left with nothing under it.
    QTest::newRow("no terms") << int(OutputMode::clean) << QStringList {}
                              << u"Raw transcript:\nship it friday\n\nSelected output mode:\nclean\n\nCustom "
                                 u"dictionary terms:\nNone"_qs;
    // The terms keep the order of the list and are joined with a comma and a space.
    QTest::newRow("terms in order") << int(OutputMode::structured) << QStringList { u"Kubernetes"_qs, u"gRPC"_qs }
                                    << u"Raw transcript:\nship it friday\n\nSelected output mode:\nstructured\n\n"
                                       u"Custom dictionary terms:\nKubernetes, gRPC"_qs;
    QTest::newRow("raw") << int(OutputMode::raw) << QStringList { u"Tavro"_qs }
                         << u"Raw transcript:\nship it friday\n\nSelected output mode:\nraw\n\nCustom dictionary "
                            u"terms:\nTavro"_qs;
}

void TestRewritingInstructions::composeUserMessage()
{
    QFETCH(int, outputMode);
    QFETCH(QStringList, terms);
    QFETCH(QString, expected);
    CompositionRequest request;
    request.outputMode = OutputMode(outputMode);
    request.customDictionary = terms;
    request.rawTranscript = u"  ship it friday  "_qs; // the caller passes the trimmed text
    // The request's own transcript has spaces around it and the expected text has none, so the
    // prompt must use the second argument and not the field.
    QCOMPARE(RewritingInstructions::composeUserPrompt(request, u"ship it friday"_qs), expected);
}

void TestRewritingInstructions::rewriteInstructions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("makeShorter") << int(RewriteAction::makeShorter)
                                 << u"Shorten the text substantially while preserving meaning."_qs;
    QTest::newRow("moreFormal") << int(RewriteAction::moreFormal)
                                << u"Rewrite the text in a more formal professional tone."_qs;
    QTest::newRow("convertToBullets") << int(RewriteAction::convertToBullets)
                                      << u"Convert the text into concise bullet points."_qs;
    QTest::newRow("summarize") << int(RewriteAction::summarize)
                               << u"Summarize the text into its most important points."_qs;
}

void TestRewritingInstructions::rewriteInstructions()
{
    QFETCH(int, action);
    QFETCH(QString, sentence);
    // Only the middle line varies with the action. The field named in the last line,
    // cleanTranscript, is the one the rewrite test of LLMCompositionService expects in the request
    // and uses in its reply.
    QCOMPARE(RewritingInstructions::rewriteDeveloperPrompt(RewriteAction(action)),
        u"You are a text rewriting engine for a dictation app.\n"_qs + sentence
            + u"\nReturn JSON with a cleanTranscript field containing only the rewritten text."_qs);
}

// No window is needed, so a core application will do. The generated .moc file has to be included
// after the class, as that is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestRewritingInstructions)
#include "tst_RewritingInstructions.moc"
