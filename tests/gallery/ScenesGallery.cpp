// Gallery entries of a launch that cannot reach the running Tavro. (The question asked at quit is
// shown over the main window, with the main window's entries.)

#include "Gallery.h"

#include "Features/Scenes/LaunchProblem.h"
#include "Platform/SingleInstance.h"
#include "Utilities/ConfirmationDialog.h"

using namespace Gallery;

namespace {

const Registrar registrar([] {
    add(u"launch"_qs, u"unreachable"_qs,
        [] { return LaunchProblem::dialog(SingleInstance::problemMessage(SingleInstance::Outcome::unreachable)); });
    add(u"launch"_qs, u"no-answer"_qs,
        [] { return LaunchProblem::dialog(SingleInstance::problemMessage(SingleInstance::Outcome::noAnswer)); });
});

} // namespace
