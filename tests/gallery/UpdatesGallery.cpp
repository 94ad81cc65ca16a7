// Gallery entries of the software update window: a newer version offered, up to date, and a
// check that failed.

#include "Gallery.h"

#include "Features/Updates/UpdateDialog.h"
#include "Utilities/PillButton.h"

using namespace Gallery;

namespace {
// As it opens: the keyboard focus on the default button.
void focusDefault(QWidget *widget)
{
    focus(static_cast<UpdateDialog *>(widget)->defaultButton());
}

const Registrar registrar([] {
    using O = UpdateCheck::Outcome;
    const QList<std::pair<QString, UpdateCheck>> states {
        { u"available"_qs, { O::available, u"1.4.0"_qs, u"1.5.0"_qs, QUrl(u"https://tavro.example.org/download"_qs) } },
        { u"current"_qs, { O::current, u"1.4.0"_qs, u"1.4.0"_qs, {} } },
        { u"failed"_qs, { O::failed, u"1.4.0"_qs, {}, {} } },
    };
    for (const auto &[state, result] : states)
        add(
            u"updatedialog"_qs, state, [result] { return new UpdateDialog(result, {}); }, focusDefault);
});
} // namespace
