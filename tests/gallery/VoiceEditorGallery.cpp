// Gallery entries of the voice editor page: a new voice, a voice of the user's own, a copy of a
// built-in voice, a built-in name refused, the icon picker open, and the AI preview shown and
// running.

#include "Gallery.h"

#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Models/DefaultPersonas.h"
#include "Services/Auth/AuthClient.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include <QApplication>
#include <QCoroSignal>
#include <QVBoxLayout>

using namespace Gallery;

namespace {

// A rewriter that answers with the server's text only once released.
class HeldRewriter final : public QObject, public CompositionProvider
{
    Q_OBJECT
public:
    // Suspends until release() emits the signal. A signal is not kept for later, so a release that
    // comes before this wait has begun is lost and the answer stays held.
    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken) override
    {
        co_await qCoro(this, &HeldRewriter::released);
        CompositionResponse response { request.rawTranscript.value_or(QString()),
            u"The big race today is the 3:15 at York. The favourite is going off at evens, and the ground has gone "
            u"soft."_qs,
            std::nullopt, 0.9 };
        // Marks the answer as the server's, not a local one.
        response.fromServer = true;
        co_return response;
    }
    // Hands the text back unchanged and does not wait for release().
    QCoro::Task<QString> rewrite(QString text, RewriteAction, CancelToken) override { co_return text; }
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// What a page of the gallery stands on; it lives as long as the page.
struct Scene final : QObject
{
    AppStateRig app;
    SignedInBackend account;
    std::shared_ptr<HeldRewriter> rewriter = std::make_shared<HeldRewriter>();
};

enum class Kind { newVoice, edit, duplicate };

struct Options
{
    Kind kind = Kind::newVoice;
    bool signedIn = false;
    QString typedName;
    // Looked at only when signedIn is false.
    bool accountService = true;
};

// The dates are fixed, so they read the same on each run; only the identifier is new each time.
std::shared_ptr<Persona> ownVoice()
{
    const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    return std::make_shared<Persona>(QUuid::createUuid(), u"Race notes"_qs, u"Quick updates for the syndicate chat"_qs,
        u"megaphone"_qs, u"#2D6A4F"_qs, PersonaTone::friendly, PersonaFormality::informal, PersonaLength::concise,
        false, true, true, u"Use British spelling. Spell out times as digits."_qs, false, 13, when, when, std::nullopt);
}

VoiceEditorView *pageOf(QWidget *widget)
{
    return widget->findChild<VoiceEditorView *>();
}

// Builds the page in a frame that owns all it stands on. Kind decides the voices passed in: edit
// gives an existing one, duplicate a template, and a new voice leaves both null.
QWidget *makePage(const Options &options)
{
    auto *scene = new Scene;
    // Written before make(), so that the state is created with AI cleanup already on.
    if (options.signedIn)
        scene->app.defaults.setValue(u"aiCleanupEnabled"_qs, true);
    AppState &state = scene->app.make();
    // Puts the held rewriter in place before the page exists, so a preview waits for release().
    state.setCompositionService(scene->rewriter);
    AuthClient &auth = options.signedIn ? scene->account.signIn(u"ana@example.org"_qs)
        : options.accountService        ? scene->account.signedOut()
                                        : scene->account.unconfigured();
    std::shared_ptr<Persona> existing;
    std::shared_ptr<Persona> templateVoice;
    if (options.kind == Kind::edit)
        existing = ownVoice();
    else if (options.kind == Kind::duplicate)
        templateVoice = DefaultPersonas::all().at(1);

    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor(u"#F2EFE9"_qs));
    frame->setPalette(palette);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 18, 0, 0);
    auto *page = new VoiceEditorView(
        state, auth, scene->app.defaults, existing, templateVoice, [] {}, [](const PersonaDraft &) {}, frame);
    layout->addWidget(page);
    if (!options.typedName.isEmpty())
        page->nameField()->setPlainText(options.typedName);
    // Ties the scene's life to the frame's. It is added after the page, and Qt deletes children in
    // the order they were added, so the page goes before the state it refers to.
    scene->setParent(frame);
    // Lets runAIPreview, which is given only the frame, find the rewriter. The plain pointer holds
    // because the scene lives as long as the frame.
    frame->setProperty("heldRewriter", QVariant::fromValue<QObject *>(scene->rewriter.get()));
    frame->setFixedSize(1080, 700);
    return frame;
}

// The picker open under the icon, as the icon's click opens it, the keyboard on its first symbol.
void openPicker(QWidget *frame)
{
    VoiceEditorView *page = pageOf(frame);
    // The icons are shown first, so that the picker's cells are there to take the focus.
    page->setShowIcons(true);
    focus(page->iconPicker()->cells().at(0));
}

// Starts the preview and, with answer false, returns while the rewriter still holds its reply,
// which leaves the page in its running state.
void runAIPreview(QWidget *frame, bool answer)
{
    VoiceEditorView *page = pageOf(frame);
    page->previewWithAI();
    if (!answer)
        return;
    // Only after previewWithAI(), since the rewriter has to be waiting when the signal comes.
    qobject_cast<HeldRewriter *>(frame->property("heldRewriter").value<QObject *>())->release();
    // The answer arrives through the event loop. The loop ends as soon as the page shows it, and
    // after 50 rounds at the latest, so a missing answer cannot hang the gallery.
    for (int i = 0; i < 50 && !page->previewIsAI(); ++i)
        QApplication::processEvents();
}

const Registrar registrar([] {
    add(u"voice-editor"_qs, u"new"_qs, [] { return makePage({}); });
    add(u"voice-editor"_qs, u"edit"_qs, [] { return makePage(Options { .kind = Kind::edit }); });
    add(u"voice-editor"_qs, u"duplicate"_qs, [] { return makePage(Options { .kind = Kind::duplicate }); });
    // The typed name is that of a built-in voice, on a page for a new one.
    add(u"voice-editor"_qs, u"reserved"_qs, [] { return makePage(Options { .typedName = u"Casual"_qs }); });
    add(
        u"voice-editor"_qs, u"icons"_qs, [] { return makePage({}); }, openPicker);
    // A build that names no account service: the preview's note asks for no sign-in.
    add(u"voice-editor"_qs, u"no-account-service"_qs, [] { return makePage(Options { .accountService = false }); });
    add(
        u"voice-editor"_qs, u"ai"_qs, [] { return makePage(Options { .kind = Kind::edit, .signedIn = true }); },
        [](QWidget *frame) { runAIPreview(frame, true); });
    // The same page as the entry above, differing only in that the answer is never released.
    add(
        u"voice-editor"_qs, u"ai-running"_qs, [] { return makePage(Options { .kind = Kind::edit, .signedIn = true }); },
        [](QWidget *frame) { runAIPreview(frame, false); });
});

} // namespace

#include "VoiceEditorGallery.moc"
