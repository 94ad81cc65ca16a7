#include "Foundation/Logger.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

// The real program's resident memory at rest: after launch with the recogniser ready, and after a
// run of dictations and a change of the dictionary (which teaches the recogniser a word). The
// figures are printed; scripts/idle-rss.sh runs this with a hundred dictations
// (TAVRO_IDLE_DICTATIONS), the test suite with a few.
class TestIdleMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void afterLaunchAndAfterUse();
};

namespace {

bool press(const FrontApplication::Program &tavro, const QString &name)
{
    return AtspiTree::waitFor(
        tavro.process.processId(),
        [&](const std::vector<AtspiTree::Node> &nodes) {
            for (const AtspiTree::Node &node : nodes) {
                if (node.name == name && node.has(ATSPI_STATE_SHOWING) && node.has(ATSPI_STATE_ENABLED)
                    && AtspiTree::act(node))
                    return true;
            }
            return false;
        },
        10000);
}

bool type(const FrontApplication::Program &tavro, const QString &field, const QString &text)
{
    return AtspiTree::waitFor(
        tavro.process.processId(),
        [&](const std::vector<AtspiTree::Node> &nodes) {
            // The field, not its caption of the same name.
            for (const AtspiTree::Node &node : nodes) {
                if (node.name != field || !node.has(ATSPI_STATE_SHOWING) || !node.has(ATSPI_STATE_EDITABLE))
                    continue;
                std::unique_ptr<AtspiEditableText, AtspiTree::Unref> editable(
                    atspi_accessible_get_editable_text_iface(node.object.get()));
                if (editable
                    && atspi_editable_text_set_text_contents(editable.get(), text.toUtf8().constData(), nullptr))
                    return true;
            }
            return false;
        },
        10000);
}

} // namespace

void TestIdleMemory::afterLaunchAndAfterUse()
{
    const int dictations = qEnvironmentVariableIsSet("TAVRO_IDLE_DICTATIONS")
        ? qEnvironmentVariableIntValue("TAVRO_IDLE_DICTATIONS")
        : 3;
    FrontApplication::Program tavro;
    FrontApplication::Window target;
    QVERIFY(target.start());
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const double afterLaunch = tavro.settledMegabytes();
    std::printf("Resident memory after launch, recogniser ready: %.0f MB\n", afterLaunch);
    std::fflush(stdout);

    // The shortest of the LibriVox clips, about three seconds of speech.
    SpeechTestData::Clip clip;
    for (const SpeechTestData::Clip &candidate : SpeechTestData::librivoxClips()) {
        if (candidate.id.endsWith(u"0880"_qs))
            clip = candidate;
    }
    QVERIFY(!clip.path.isEmpty());
    for (int i = 0; i < dictations; ++i) {
        QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 30000));
        QVERIFY2(!target.nextText(20000).isEmpty(), qPrintable(u"dictation %1 wrote nothing"_qs.arg(i + 1)));
        QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    }
    const double afterDictations = tavro.settledMegabytes();

    // A word the model lacks added on the Dictionary tab, which the recogniser learns in the
    // background (and then says it is ready again).
    while (!tavro.takeLog(Logger::transcription(), SpeechDecoderPool::readyLog, 0).isNull()) { }
    QVERIFY(press(tavro, u"Dictionary"_qs));
    QVERIFY(press(tavro, u"Add Your First Word"_qs));
    QVERIFY(type(tavro, u"Word or phrase"_qs, u"Kubernetes"_qs));
    QVERIFY(press(tavro, u"Add word"_qs));
    QVERIFY2(tavro.waitForRecognizer(60000), qPrintable(tavro.logText()));
    const double afterChange = tavro.settledMegabytes();
    std::printf("Resident memory after %d dictations: %.0f MB; after a dictionary change too: %.0f MB\n", dictations,
        afterDictations, afterChange);
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    TestIdleMemory test;
    return FrontApplication::main(argc, argv, test);
}

#include "tst_IdleMemory_desktop.moc"
