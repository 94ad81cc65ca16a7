/*
 * Pins down, character for character, what RuleBasedCompositionService returns for composing a
 * dictation and for rewriting a text. The data functions fill tables of inputs and expected texts;
 * compose() and rewrite() run once for each row, wait for the service's task and compare. Those
 * rows share one default-constructed service. The delay test builds its own service on a fake
 * clock, so it can stop just short of the end of the wait and cancel calls that would otherwise
 * never finish.
 */
#include "Foundation/CancellationError.h"
#include "Services/RuleBasedCompositionService.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/TaskResult.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The defaults switch nothing on: "inherit" does not expand contractions. A row can therefore set
// one field and test that rule alone.
struct Voice
{
    bool strip = false;
    bool expand = false;
    QString formality = u"inherit"_qs;
};

// A null transcript leaves rawTranscript unset, which is not the same as blank: absent text gives
// "No transcript provided.", while three spaces give just a full stop.
CompositionRequest request(
    const QVariant &transcript, const QStringList &terms = {}, const std::optional<Voice> &voice = std::nullopt)
{
    CompositionRequest result;
    if (!transcript.isNull())
        result.rawTranscript = transcript.toString();
    result.customDictionary = terms;
    if (voice) {
        result.personaName = u"Mine"_qs;
        // A voice needs a tone, or its other settings have no effect; voiceFlagsNeedATone() covers
        // the case without one.
        result.personaToneRaw = u"casual"_qs;
        result.personaFormalityRaw = voice->formality;
        result.personaStripFillerWords = voice->strip;
        result.personaExpandContractions = voice->expand;
    }
    return result;
}

} // namespace

// Test columns keep their cells by Qt meta type. The macro specialises a global template, so it
// has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<Voice>)

class TestRuleBasedCompositionService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compose_data();
    void compose();
    void voiceFlagsNeedATone();
    void rewrite_data();
    void rewrite();
    void simulatedDelayWaitsAndCanBeCancelled();

private:
    RuleBasedCompositionService m_service;
};

void TestRuleBasedCompositionService::compose_data()
{
    QTest::addColumn<QVariant>("transcript"); // null: absent
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<std::optional<Voice>>("voice");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("structured");

    const std::optional<Voice> none;
    const std::optional<Voice> fillers = Voice { .strip = true };
    const std::optional<Voice> contractions = Voice { .expand = true };
    const auto formality = [](const QString &raw) { return std::optional(Voice { .formality = raw }); };

    QTest::newRow("capital and full stop")
        << QVariant(u"hello world"_qs) << QStringList {} << none << u"Hello world."_qs << u"Hello world."_qs;
    // Trimming comes before the check for an end mark; otherwise the line break would hide the
    // question mark and a full stop would be added.
    QTest::newRow("own end mark kept") << QVariant(u"  really?\n"_qs) << QStringList {} << none << u"Really?"_qs
                                       << u"Really?"_qs;
    // The first letter is "e" plus a combining accent, two code units that must stay together when
    // the "e" is raised. The later sharp s is left alone.
    QTest::newRow("first character as a whole") << QVariant(u"e\u0301te\u0301 \u00dfo"_qs) << QStringList {} << none
                                                << u"E\u0301te\u0301 \u00dfo."_qs << u"E\u0301te\u0301 \u00dfo."_qs;
    // Trimming leaves nothing to capitalise and no end mark, so only the added full stop remains.
    QTest::newRow("blank") << QVariant(u"   "_qs) << QStringList {} << none << u"."_qs << u"."_qs;
    QTest::newRow("absent") << QVariant() << QStringList {} << none << u"No transcript provided."_qs
                            << u"No transcript provided."_qs;

    // Dictionary spellings come after the capital letter, longer terms first, whole words only.
    // The structured form capitalises short texts once more; the user's spelling still wins.
    QTest::newRow("dictionary after capital") << QVariant(u"iphone is great"_qs) << QStringList { u"iPhone"_qs } << none
                                              << u"iPhone is great."_qs << u"iPhone is great."_qs;
    QTest::newRow("longer term first") << QVariant(u"github uses git"_qs) << QStringList { u"Git"_qs, u"GitHub"_qs }
                                       << none << u"GitHub uses Git."_qs << u"GitHub uses Git."_qs;
    // In regular expressions "$" and "\0" can carry a special meaning, so terms holding them must
    // be both matched and inserted as plain characters.
    QTest::newRow("term inserted literally")
        << QVariant(u"pay c$1 or c\\0 now"_qs) << QStringList { u"C$1"_qs, u"C\\0"_qs } << none
        << u"Pay C$1 or C\\0 now."_qs << u"Pay C$1 or C\\0 now."_qs;

    // Fillers go wherever they begin a word, whatever their case, and the spaces they leave
    // close up; inside a word ("album cover") they stay.
    QTest::newRow("fillers") << QVariant(u"so um I think you know it works"_qs) << QStringList {} << fillers
                             << u"So I think it works."_qs << u"So I think it works."_qs;
    // The clean form stays in lower case because the capital went to "um", which was then
    // stripped. The structured form capitalises again, hence "Done.". The comma after "like" goes
    // with the filler.
    QTest::newRow("filler case and order")
        << QVariant(u"um uh like, KIND OF sort of done"_qs) << QStringList {} << fillers << u"done."_qs << u"Done."_qs;
    // "album" and "minimum" end in "um", and "unlike," ends in "like,", yet none of them begins
    // with a filler, so even the comma survives.
    QTest::newRow("filler inside a word")
        << QVariant(u"the album cover is unlike, yes, minimum effort"_qs) << QStringList {} << fillers
        << u"The album cover is unlike, yes, minimum effort."_qs
        << u"The album cover is unlike, yes, minimum effort."_qs;
    QTest::newRow("spaces close up") << QVariant(u"well  um   ok"_qs) << QStringList {} << fillers << u"Well ok."_qs
                                     << u"Well ok."_qs;

    QTest::newRow("contractions") << QVariant(u"i said I'm sure it's fine"_qs) << QStringList {} << contractions
                                  << u"I said I am sure it is fine."_qs << u"I said I am sure it is fine."_qs;
    // The lower-case "it's" in the row above is expanded, so matching depends on case.
    QTest::newRow("capital not expanded")
        << QVariant(u"It's fine"_qs) << QStringList {} << contractions << u"It's fine."_qs << u"It's fine."_qs;
    // The expand flag is false here: the formality "formal" is enough to turn expansion on.
    QTest::newRow("formal expands") << QVariant(u"we're sure you're right"_qs) << QStringList {}
                                    << formality(u"formal"_qs) << u"We're sure you are right."_qs
                                    << u"We're sure you are right."_qs;
    for (const QString &raw : { u"inherit"_qs, u"neutral"_qs, u"informal"_qs, u"Formal"_qs })
        QTest::addRow("formality %s does not expand", qPrintable(raw))
            << QVariant(u"you're right"_qs) << QStringList {} << formality(raw) << u"You're right."_qs
            << u"You're right."_qs;
    // The dictionary pass runs again over what the voice made.
    QTest::newRow("dictionary after voice") << QVariant(u"um tavro works"_qs) << QStringList { u"Tavro"_qs } << fillers
                                            << u"Tavro works."_qs << u"Tavro works."_qs;

    QTest::newRow("two sentences stay prose")
        << QVariant(u"One. Two."_qs) << QStringList {} << none << u"One. Two."_qs << u"One. Two."_qs;
    // Three pieces are the threshold for a list. Each item loses its full stop, and the list ends
    // with a line break.
    QTest::newRow("three sentences become a summary")
        << QVariant(u"One. Two. Three."_qs) << QStringList {} << none << u"One. Two. Three."_qs
        << u"## Summary\n\n- One\n- Two\n- Three\n"_qs;
    // After the final full stop is added, cutting at ". " gives "Wait! Go? Now", "Then..", "And"
    // and "x.". Each piece then loses at most one full stop, so "Then.." becomes "Then." and "x."
    // becomes "x".
    QTest::newRow("only full stop and space split")
        << QVariant(u"Wait! Go? Now. Then... And. x"_qs) << QStringList {} << none
        << u"Wait! Go? Now. Then... And. x."_qs << u"## Summary\n\n- Wait! Go? Now\n- Then.\n- And\n- x\n"_qs;
}

void TestRuleBasedCompositionService::compose()
{
    QFETCH(QVariant, transcript);
    QFETCH(QStringList, terms);
    QFETCH(std::optional<Voice>, voice);
    QFETCH(QString, clean);
    QFETCH(QString, structured);

    const CompositionResponse response = awaitTask(m_service.compose(request(transcript, terms, voice)));
    // The raw text is echoed exactly, untrimmed.
    QCOMPARE(response.rawTranscript, transcript.isNull() ? u"No transcript provided."_qs : transcript.toString());
    QCOMPARE(response.cleanTranscript, clean);
    QCOMPARE(response.structuredTranscript, std::optional(structured));
    // The confidence is the same for every row, even when there was no transcript.
    QCOMPARE(response.confidence, std::optional(0.85));
}

void TestRuleBasedCompositionService::voiceFlagsNeedATone()
{
    CompositionRequest flagsOnly = request(u"um I'm here"_qs);
    flagsOnly.personaStripFillerWords = true;
    flagsOnly.personaExpandContractions = true;
    flagsOnly.personaFormalityRaw = u"formal"_qs;
    QCOMPARE(awaitTask(m_service.compose(flagsOnly)).cleanTranscript, u"Um I'm here."_qs);

    // Any tone at all turns the rules on, and the output mode plays no part.
    flagsOnly.personaToneRaw = u"anything"_qs;
    flagsOnly.outputMode = OutputMode::raw;
    QCOMPARE(awaitTask(m_service.compose(flagsOnly)).cleanTranscript, u"I am here."_qs);
}

void TestRuleBasedCompositionService::rewrite_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Half of the pieces are kept, rounded down, but at least one: 1, 2 or 3 pieces give 1, while
    // 4 or 5 give 2.
    const int shorter = int(RewriteAction::makeShorter);
    QTest::newRow("shorter 1 of 1") << shorter << u"Alone"_qs << u"Alone."_qs;
    QTest::newRow("shorter 1 of 2") << shorter << u"A. B."_qs << u"A."_qs;
    QTest::newRow("shorter 1 of 3") << shorter << u"A. B. C."_qs << u"A."_qs;
    QTest::newRow("shorter 2 of 4") << shorter << u"A. B. C. D."_qs << u"A. B."_qs;
    // Cutting at ". " gives " A", " B", "C", "D" and "E". The first two are joined again with ". "
    // and closed with a full stop, so their leading spaces remain.
    QTest::newRow("shorter 2 of 5, pieces kept as they are") << shorter << u" A.  B. C. D. E"_qs << u" A.  B."_qs;
    // Empty text counts as one empty piece, which still gets its full stop; bullets and summary
    // return nothing instead.
    QTest::newRow("shorter of nothing") << shorter << QString() << u"."_qs;

    const int formal = int(RewriteAction::moreFormal);
    // Unlike the other actions that return prose, this one adds no full stop.
    QTest::newRow("formal: four entries only") << formal << u"I'm sure we're fine"_qs << u"I am sure we're fine"_qs;
    QTest::newRow("formal: case-sensitive")
        << formal << u"don't can't won't Don't I'll"_qs << u"do not cannot will not Don't I'll"_qs;

    const int bullets = int(RewriteAction::convertToBullets);
    QTest::newRow("bullets") << bullets << u"A. B. C."_qs << u"- A\n- B\n- C"_qs;
    // The pieces are " One! Two?\nThree", " " and "Four..". Each is trimmed, the blank one is
    // dropped, and "Four.." loses one full stop.
    QTest::newRow("bullets: other marks do not split")
        << bullets << u" One! Two?\nThree.  . Four.."_qs << u"- One! Two?\nThree\n- Four."_qs;
    QTest::newRow("bullets of nothing") << bullets << QString() << QString();

    const int summary = int(RewriteAction::summarize);
    QTest::newRow("summary") << summary << u"First. Second."_qs << u"First."_qs;
    QTest::newRow("summary of one piece") << summary << u"  Only this"_qs << u"  Only this."_qs;
    QTest::newRow("summary of nothing") << summary << QString() << QString();
    // The first piece is empty, so the text comes back whole rather than as a lone full stop.
    QTest::newRow("summary with an empty first piece") << summary << u". Second."_qs << u". Second."_qs;
}

void TestRuleBasedCompositionService::rewrite()
{
    QFETCH(int, action);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The action travels through the table as an int and is cast back here. A null QString equals
    // an empty one, so the "nothing" rows accept either.
    QCOMPARE(awaitTask(m_service.rewrite(text, RewriteAction(action))), expected);
}

// Both calls start before the clock moves, so both waits of 0.2 s end at the same moment: nothing
// at 199 ms, both results at 200 ms.
void TestRuleBasedCompositionService::simulatedDelayWaitsAndCanBeCancelled()
{
    FakeClock clock;
    RuleBasedCompositionService delayed(0.2, clock);

    std::optional<CompositionResponse> composed;
    std::optional<QString> rewritten;
    auto composing = captureResult(delayed.compose(request(u"hi"_qs)), &composed);
    auto rewriting = captureResult(delayed.rewrite(u"A. B."_qs, RewriteAction::summarize), &rewritten);
    clock.advance(199ms);
    QVERIFY(!composed && !rewritten);
    clock.advance(1ms);
    QCOMPARE(composed->cleanTranscript, u"Hi."_qs);
    QCOMPARE(rewritten, std::optional(u"A."_qs));

    // Cancelled during the wait: nothing but the cancellation comes back.
    for (const bool composeCall : { true, false }) {
        CancelSource source;
        // The zero timer fires from the event loop, so the cancellation arrives while the call is
        // already waiting. The fake clock is not moved here, so nothing else could end the wait.
        QTimer::singleShot(0, [&] { source.cancel(); });
        try {
            if (composeCall)
                awaitTask(delayed.compose(request(u"hi"_qs), source.token()));
            else
                awaitTask(delayed.rewrite(u"hi"_qs, RewriteAction::summarize, source.token()));
            QFAIL("a cancelled wait must throw");
        } catch (const CancellationError &) { }
    }
}

QTEST_GUILESS_MAIN(TestRuleBasedCompositionService)
#include "tst_RuleBasedCompositionService.moc"
