/*
 * Wires the doubles together so that a dictation runs from key press to pasted text on a clock the
 * test moves. makeReady() has to come before speak(), which uses the state it makes;
 * finishProcessing() then lets the stopped dictation reach its end.
 */
#include "support/DictationRig.h"

#include "Models/ModelContext.h"

#include <QCoreApplication>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

DictationRig::DictationRig()
    : editor(FakeFrontWindows::application(7, 4242, u"org.gnome.TextEditor"_qs, u"gnome-text-editor"_qs))
{
    editor.name = u"Text Editor"_qs;
    microphone.opens = true;
    speechModel.installed = true;
    frontWindows.front = editor;
    accessibleText.focused = field;
    transcriber->clock = &clock;
    // A paste adds the clipboard's text at the end of the field's value, where a test can read it;
    // other keys leave the field alone.
    keys.onSend = [this](KeySynthesizer::Key key) {
        if (key == KeySynthesizer::Key::paste || key == KeySynthesizer::Key::terminalPaste)
            field->value += clipboard.text();
    };
}

DictationRig::~DictationRig()
{
    // The state holds a plain pointer to the account store, so it goes first. Left to the default
    // order, this class's members would be destroyed before the base class's.
    state.reset();
    accountStore.reset();
}

AppState &DictationRig::makeReady()
{
    if (!store)
        openStore();
    AppState &appState = make();
    accountStore
        = std::make_unique<AccountStore>(AccountStore::Environment { &clock, [this] { return Calendar(timeZone); } });
    accountStore->attach(store->mainContext());
    appState.setAccountStore(accountStore.get());
    appState.permissions().checkMicrophonePermission();
    appState.permissions().checkSpeechRecognitionPermission();
    return appState;
}

void DictationRig::speak(const QString &text, std::chrono::milliseconds length)
{
    transcriber->result.text = text;
    QVERIFY(state->startDictation());
    deliverChunk();
    clock.advance(length);
    state->stopDictation();
}

bool DictationRig::finishProcessing()
{
    // At most 2000 steps of 10 ms, which is 20 seconds of fake time. The state is checked before
    // each step, so a finished dictation does not move the clock.
    for (int step = 0; step < 2000; ++step) {
        if (!state->dictationState().is(DictationState::Kind::processing))
            return true;
        clock.advance(10ms);
    }
    return false;
}

void DictationRig::deliverChunk()
{
    audioInput->deliver(std::vector<float>(4096, 0.1f));
    QCoreApplication::sendPostedEvents();
}

QList<std::shared_ptr<DictationSession>> DictationRig::sessions()
{
    return store->mainContext().fetch<DictationSession>(FetchDescriptor<DictationSession> {
        .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp) } });
}
