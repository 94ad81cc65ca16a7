#pragma once

#include "Models/DictationSession.h"
#include "Services/Account/AccountStore.h"
#include "support/AppStateRig.h"

#include <chrono>
#include <memory>

// An AppState ready to dictate on the doubles: the microphone opens and the speech model is
// installed, a text editor is in front with a focused text field that takes what is pasted into
// it, the store is in memory with its account, and the transcriber answers on the fake clock.
class DictationRig : public AppStateRig
{
public:
    DictationRig();
    ~DictationRig();

    RunningApplication editor;
    std::shared_ptr<FakeAccessibleElement> field = std::make_shared<FakeAccessibleElement>();
    std::unique_ptr<AccountStore> accountStore;

    // Makes the AppState (as make() does) with the store, the account store, and the
    // permissions checked.
    AppState &makeReady();
    // Starts a dictation whose transcript will be `text`, records `length` of speech and
    // stops it. Fails the test when the dictation does not start.
    void speak(const QString &text, std::chrono::milliseconds length = std::chrono::seconds(1));
    // Runs the fake clock until the dictation has left processing; false when it never does.
    bool finishProcessing();
    // One captured buffer of a steady tone.
    void deliverChunk();

    QList<std::shared_ptr<DictationSession>> sessions();
};
