#include "Features/Scenes/LaunchProblem.h"

#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"

#include <QGuiApplication>

namespace LaunchProblem {

ConfirmationDialog *dialog(const QString &message)
{
    // The shared question with a single answer: its safe button, saying OK.
    auto *box = new ConfirmationDialog(title, message, QString(), nullptr);
    box->actionButton()->hide();
    PillButton *ok = box->cancelButton();
    ok->setText(u"OK"_qs);
    ok->setAccessibleName(ok->text());
    ok->updateGeometry();
    return box;
}

void tell(const QString &message)
{
    // Without a screen to show it on, the log's warning is all there is.
    if (QGuiApplication::platformName() == u"offscreen" || QGuiApplication::platformName() == u"minimal")
        return;
    ConfirmationDialog *box = dialog(message);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    delete box;
}

} // namespace LaunchProblem
