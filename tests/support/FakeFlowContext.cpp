/*
 * Builds a dictation flow on doubles and drives it through a dictation in fake time. The
 * constructor sets up the doubles, then the managers over them, and last the flow, which reaches
 * both through this context's getters. press(), release() and tap() call the hotkey manager's
 * callbacks; speak() joins a press, a chunk, a wait and a release, and finishWriting() then
 * advances the clock until the flow is done.
 */
#include "support/FakeFlowContext.h"

#include "App/Dictation.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/PersistentModel.h"
#include "Models/StoreError.h"
#include "Models/TavroSchema.h"
#include "Services/RuleBasedCompositionService.h"
#include "support/StoreSql.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

#include <vector>

using namespace std::chrono_literals;

namespace {

// How long a press may still turn out to be a tap, as the trigger tells the flow.
constexpr double kTapWindowSeconds = 0.36;

} // namespace

FakeFlowContext::FakeFlowContext()
    : settings(home.configHome() + QStringLiteral("/Tavro/com.tavro.app.json"))
    , analyticsCounts(settings, Calendar(QTimeZone::utc()))
    , editor(FakeFrontWindows::application(7, 4242, u"org.gnome.TextEditor"_qs, u"gnome-text-editor"_qs))
    , composer(std::make_shared<RuleBasedCompositionService>(0.2, time))
    , store(std::make_unique<ModelContainer>(tavroSchema(), ModelConfiguration::inMemory()))
{
    editor.name = u"Text Editor"_qs;
    microphone.opens = true;
    speechModel.installed = true;
    windows.front = editor;
    accessibleText.focused = field;
    transcriber->clock = &time;
    // Both paste keys append the clipboard's text to the end of the field, whatever its caret or
    // selection; other keys leave the field as it is.
    keys.onSend = [this](KeySynthesizer::Key key) {
        if (key == KeySynthesizer::Key::paste || key == KeySynthesizer::Key::terminalPaste)
            field->value += clipboard.text();
    };
    attachAccounts();

    m_permissions = std::make_unique<PermissionsManager>(PermissionsManager::Environment {
        &settings, &microphone, &speechModel, &accessibility, &settingsLinks, &relauncher, &time });
    m_audioCapture = std::make_unique<AudioCaptureManager>(audioInput, time);
    m_textInsertion = std::make_unique<TextInsertionManager>(
        TextInsertionManager::Environment { &windows, &keys, &clipboard, &accessibleText, &time });
    m_soundFeedback = std::make_unique<SoundFeedbackService>(settings, sounds);
    m_hotkeyManager = std::make_unique<HotkeyManager>(KeyCombo { 61, 0 }, std::nullopt, input, sleep, time);
    m_permissions->checkMicrophonePermission();
    m_permissions->checkSpeechRecognitionPermission();
    flow = std::make_unique<DictationFlow>(*this);
}

FakeFlowContext::~FakeFlowContext()
{
    // The managers are declared after `flow`, so the implicit order would destroy them first,
    // under a flow that still refers to them.
    flow.reset();
    accounts.reset();
}

void FakeFlowContext::attachAccounts()
{
    // The old record goes before its successor attaches; on the constructor's call there is none
    // yet.
    accounts.reset();
    accounts = std::make_unique<AccountStore>(
        AccountStore::Environment { &time, [] { return Calendar(QTimeZone::utc()); } });
    accounts->attach(store->mainContext());
}

ModelContext *FakeFlowContext::modelContext() const
{
    return store ? &store->mainContext() : nullptr;
}

Calendar FakeFlowContext::calendar() const
{
    // UTC keeps day boundaries independent of the zone of the machine running the test.
    return Calendar(QTimeZone::utc());
}

UsageFacts FakeFlowContext::usageFacts(double duration, const Dictation &dictation) const
{
    UsageFacts facts;
    facts.seconds = duration;
    facts.locked = dictation.locked;
    facts.translated = dictation.translated;
    return facts;
}

void FakeFlowContext::showError(const QString &message, bool playSound)
{
    errors.append(message);
    flow->show(DictationState::error(message));
    currentError = message;
    if (playSound)
        m_soundFeedback->play(SoundFeedbackService::Cue::error);
}

void FakeFlowContext::reportSaveFailure(const StoreError &error)
{
    saveFailures.append(error.description());
}

void FakeFlowContext::setCelebration(const std::optional<Unlock> &unlock)
{
    if (unlock)
        celebrations.append(*unlock);
}

bool FakeFlowContext::press(bool locked, std::chrono::milliseconds late)
{
    HotkeyManager::Press press;
    press.locked = locked;
    press.pressedAt = time.monotonicSeconds() - std::chrono::duration<double>(late).count();
    // The window counts from the press, not from now: with the clock at 1000 s and `late` 500 ms,
    // the press is at 999.5 and its window ended at 999.86.
    if (!locked)
        press.tapWindowEndsAt = *press.pressedAt + kTapWindowSeconds;
    return m_hotkeyManager->onStartDictation(press);
}

void FakeFlowContext::release(std::optional<double> at)
{
    m_hotkeyManager->onStopDictation(at.value_or(time.monotonicSeconds()));
}

void FakeFlowContext::tap(std::optional<double> at)
{
    m_hotkeyManager->onCancelDictation(at.value_or(time.monotonicSeconds()));
}

void FakeFlowContext::speak(const QString &text, std::chrono::milliseconds length)
{
    transcriber->result.text = text;
    // A failed check returns from here, so no chunk or release follows, but the calling test goes
    // on.
    QVERIFY(press());
    deliverChunk();
    time.advance(length);
    release();
}

void FakeFlowContext::deliverChunk()
{
    // 4096 samples are about 85 ms at the fake input's default 48 kHz mono; the clock does not
    // move for them.
    audioInput->deliver(std::vector<float>(4096, 0.1f));
    QCoreApplication::sendPostedEvents();
}

bool FakeFlowContext::finishWriting(std::chrono::milliseconds limit)
{
    // Time passes in whole steps, so a limit of 25 ms can advance 30. With no dictation under way
    // the clock stays put and the result is true.
    for (auto waited = 0ms; flow->hasDictationUnderWay() && waited < limit; waited += 10ms) {
        time.advance(10ms);
        QCoreApplication::sendPostedEvents();
    }
    return !flow->hasDictationUnderWay();
}

QList<std::shared_ptr<DictationSession>> FakeFlowContext::sessions()
{
    return store->mainContext().fetch<DictationSession>(FetchDescriptor<DictationSession> {
        .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp) } });
}

void FakeFlowContext::openStoreOnDisk()
{
    // The account record is attached to the old store's context, so it has to go before that store
    // is replaced.
    accounts.reset();
    store = std::make_unique<ModelContainer>(tavroSchema(), ModelConfiguration::onDisk(storePath()));
    attachAccounts();
}

void FakeFlowContext::refuseSavingSessions()
{
    const QByteArray table = storedName(u"DictationSession").toUtf8();
    // Needs openStoreOnDisk() first, as the trigger is added to the table in that file. It fires
    // on inserts only, so updates of sessions already saved still pass.
    QCOMPARE(runOnStore(storePath(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"),
        QString());
}

QString FakeFlowContext::storePath() const
{
    return home.dataHome() + u"/Tavro.store"_qs;
}
