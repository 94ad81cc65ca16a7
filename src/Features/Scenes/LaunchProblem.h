#pragma once

#include <QString>

class ConfirmationDialog;

// What a launch that can neither reach nor replace the running Tavro shows before it ends, so
// that no launch ends without a word: the reason and an "OK".
namespace LaunchProblem {

inline const QString title = u"Tavro is already running"_qs;

// The dialog, not shown yet.
ConfirmationDialog *dialog(const QString &message);
// Shows the dialog and returns once the user has closed it.
void tell(const QString &message);

} // namespace LaunchProblem
