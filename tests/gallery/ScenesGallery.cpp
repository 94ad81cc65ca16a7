// Gallery entries of the application's own questions: quitting with work that could not be
// saved, over the main window, and a launch that cannot reach the running Tavro.

#include "Gallery.h"

#include "Features/MainWindow/MainWindowView.h"
#include "Features/Scenes/LaunchProblem.h"
#include "Features/Scenes/TavroScenes.h"
#include "Platform/SingleInstance.h"
#include "Utilities/ConfirmationDialog.h"
#include "support/AppStateRig.h"

using namespace Gallery;

namespace {

// The main window on History as the question finds it: ready to dictate, with the save notice.
struct Scene final : QObject
{
    AppStateRig app;
    AppState *state = nullptr;
    AppRouter router;

    explicit Scene(const AppState::UnsavedWork &unsaved)
    {
        app.microphone.opens = true;
        app.speechModel.installed = true;
        app.accessibility.trusted = true;
        state = &app.make();
        state->permissions().checkMicrophonePermission();
        state->permissions().checkSpeechRecognitionPermission();
        state->permissions().checkAccessibilityPermission();
        state->hotkeyManager().registerShortcuts();
        state->setStoreRecoveryMessage(AppState::saveFailedNotice(unsaved.cause));
    }
};

QWidget *quitQuestionOver(const AppState::UnsavedWork &unsaved)
{
    auto *scene = new Scene(unsaved);
    auto *view = new MainWindowView(*scene->state, scene->router, UserIdentity([] { return u"Alex Morgan"_qs; }),
        MainWindowScreens::placeholders(), {});
    scene->setParent(view);
    view->setFixedSize(1100, 720);
    TavroScenes::makeQuitQuestion(unsaved, view);
    return view;
}

void showQuestion(QWidget *view)
{
    dialogOver(view, view->findChild<ConfirmationDialog *>());
}

const Registrar registrar([] {
    add(
        u"quit"_qs, u"unsaved-dictation"_qs,
        [] {
            return quitQuestionOver({ 1, false, false, u"the disk is full"_qs });
        },
        showQuestion);
    add(
        u"quit"_qs, u"unsaved-all"_qs,
        [] {
            return quitQuestionOver({ 3, false, true, u"the disk is read-only"_qs });
        },
        showQuestion);
    add(u"launch"_qs, u"unreachable"_qs,
        [] { return LaunchProblem::dialog(SingleInstance::problemMessage(SingleInstance::Outcome::unreachable)); });
    add(u"launch"_qs, u"no-answer"_qs,
        [] { return LaunchProblem::dialog(SingleInstance::problemMessage(SingleInstance::Outcome::noAnswer)); });
});

} // namespace
