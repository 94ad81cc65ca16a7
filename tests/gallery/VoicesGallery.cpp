// Gallery entries of the Voices tab: the gallery with the built-in voices and two of the user's
// own, Word for word in use, the pointer over a tile, the delete confirmation, and the editor
// page that takes the gallery's place.

#include "Gallery.h"

#include "Features/Personas/VoiceGrid.h"
#include "Features/Personas/VoiceListModel.h"
#include "Features/Personas/VoicesView.h"
#include "Models/ModelContext.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include "Utilities/ConfirmationDialog.h"
#include <QApplication>
#include <QPainter>
#include <QScrollArea>

using namespace Gallery;

namespace {

// The Voices tab over an in-memory store holding the built-in voices (Professional in use) and
// two voices of the user's own, on the window's paper.
class Scene final : public QWidget
{
public:
    explicit Scene(bool raw = false)
    {
        AppState &state = app.make();
        ModelContext &context = app.openStore();
        state.seedDefaultPersonasIfNeeded();
        state.restoreActivePersona();
        const QDateTime when = app.clock.now();
        context.insert(
            std::make_shared<Persona>(QUuid::createUuid(), u"Race notes"_qs, u"Quick updates for the syndicate chat"_qs,
                u"megaphone"_qs, u"#2D6A4F"_qs, PersonaTone::friendly, PersonaFormality::informal,
                PersonaLength::concise, false, true, true, QString(), false, 13, when, when, std::nullopt));
        context.insert(
            std::make_shared<Persona>(QUuid::createUuid(), u"Extraordinarily long voice name for board letters"_qs,
                QString(), u"briefcase"_qs, u"#7B5EA7"_qs, PersonaTone::executive, PersonaFormality::inherit,
                PersonaLength::inherit, false, true, false, QString(), false, 23, when, when, std::nullopt));
        context.save();
        if (raw)
            state.updateOutputMode(OutputMode::raw);
        view = new VoicesView(state, account.signedOut(), app.defaults, context, app.clock, this);
        view->setGeometry(0, 0, 1100, 720);
        setFixedSize(1100, 720);
    }

    AppStateRig app;
    SignedInBackend account;
    VoicesView *view = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Brand::paper); }
};

Scene *sceneOf(QWidget *widget)
{
    return static_cast<Scene *>(widget);
}

const Registrar registrar([] {
    add(u"voices"_qs, u"gallery"_qs, [] { return new Scene; });
    add(u"voices"_qs, u"word-for-word"_qs, [] { return new Scene(true); });
    add(
        u"voices"_qs, u"hover"_qs, [] { return new Scene; },
        [](QWidget *widget) { sceneOf(widget)->view->grid()->setHoveredRow(1); });
    add(
        u"voices"_qs, u"delete-confirm"_qs, [] { return new Scene; },
        [](QWidget *widget) {
            VoicesView *view = sceneOf(widget)->view;
            view->askToDelete(view->voices()->voice(4));
        });
    add(
        u"voices"_qs, u"editor"_qs, [] { return new Scene; },
        [](QWidget *widget) {
            VoicesView *view = sceneOf(widget)->view;
            view->duplicateVoice(view->voices()->voice(1));
        });
});

} // namespace
