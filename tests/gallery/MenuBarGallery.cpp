// Gallery entries of the tray panel: the start tile in each state, "Word for word" and a voice
// chosen, the usage tile with the cloud allowance, the recent dictations, and a long voice list
// that scrolls.

#include "Gallery.h"

#include "App/AppRouter.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Models/Account.h"
#include "Models/DefaultPersonas.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CloudQuota.h"
#include "Services/Auth/AuthClient.h"
#include "Services/TranslationService.h"
#include "Services/Usage/UsageStore.h"
#include "support/AppStateRig.h"
#include "support/FakeCloudAuth.h"

using namespace Gallery;

namespace {

// What a panel of the gallery stands on; it lives as long as the panel.
struct Scene final : QObject
{
    // Declared first and so destroyed last: the account store, which keeps the address of this
    // rig's clock, goes before it. The state and context pointers below refer to what the rig
    // hands out, and the scene never deletes them.
    AppStateRig app;
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    AppRouter router;
    std::unique_ptr<AccountStore> accounts;
    UsageStore usage;
    // The account client of a build that names no account service.
    FakeCloudAuth noService { QUrl() };
};

struct Options
{
    DictationState dictation = DictationState::idle();
    bool raw = false;
    bool sessions = false;
    bool cloud = false;
    int extraVoices = 0;
    // Unset means the panel is never asked to fit a height; 560 is set only together with thirty
    // extra voices.
    std::optional<int> fitHeight;
    bool accountService = true;
};

QWidget *makePanel(const Options &options)
{
    auto *scene = new Scene;
    // The clock is pinned before anything reads it, so each run gets the same times: the account
    // below dates from 10 March, 10:00, and the two dictations from 09:59:00 and 09:59:30.
    scene->app.clock.setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0), QTimeZone::utc()));
    scene->state = &scene->app.make();
    scene->context = &scene->app.openStore();
    const QDateTime now = scene->app.clock.now();
    scene->context->insert(std::make_shared<Account>(std::nullopt, 4821, now.addDays(-2), now, now));
    for (const std::shared_ptr<Persona> &builtIn : DefaultPersonas::all(scene->app.clock))
        scene->context->insert(builtIn);
    // Icons and colours repeat through the first four built-in voices, so there must be at least
    // four. With i = 5 the result is "Voice 6" with the look of entry 1 and sort order 105;
    // counting up from 100 keeps these voices in number order in the sorted fetch below.
    for (int i = 0; i < options.extraVoices; ++i) {
        const std::shared_ptr<Persona> base = DefaultPersonas::all(scene->app.clock).at(i % 4);
        scene->context->insert(std::make_shared<Persona>(QUuid::createUuid(), u"Voice %1"_qs.arg(i + 1), QString(),
            base->iconName(), base->colorHex(), PersonaTone::neutral, PersonaFormality::inherit, PersonaLength::inherit,
            false, false, false, QString(), false, 100 + i, now, now, std::nullopt));
    }
    if (options.sessions) {
        scene->context->insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-60), u"x"_qs,
            u"Thanks for the notes, I'll send the draft over by Friday afternoon at the latest."_qs, std::nullopt,
            OutputMode::clean, u"org.gnome.Evolution"_qs, u"Mail"_qs, 4.0, std::nullopt, u"Professional"_qs));
        // The newer of the two records leaves the app and the last field empty, so one picture
        // covers an entry with these details and one without.
        scene->context->insert(
            std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-30), u"x"_qs, u"Lunch at one?"_qs,
                std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    }
    // Saved once all records are in, before the account store attaches and the voices are fetched,
    // so both start from the complete set.
    scene->context->save();
    scene->accounts = std::make_unique<AccountStore>(AccountStore::Environment { &scene->app.clock, {} });
    scene->accounts->attach(*scene->context);
    scene->state->setAccountStore(scene->accounts.get());
    // The amounts have to agree with each other: 100 and 1900 add up to 2000.
    if (options.cloud)
        scene->usage.setQuota(CloudQuota { u"words"_qs, 100, 2000, 1900, std::nullopt, false });
    scene->state->setUsage(&scene->usage);
    const QList<std::shared_ptr<Persona>> voices = scene->context->fetch<Persona>(
        FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } });
    // Needs a non-empty list, which the built-in voices inserted above provide in every entry. The
    // raw mode follows this call so that it has the last word on the output mode.
    scene->state->chooseVoice(voices.first());
    if (options.raw)
        scene->state->updateOutputMode(OutputMode::raw);
    scene->state->display().setState(options.dictation);
    if (!options.accountService)
        scene->state->setTranslator(std::make_shared<TranslationService>(scene->noService, nullptr));

    auto *panel = new MenuBarPanel(
        *scene->state, scene->router, scene->app.clock, [] {}, [] {});
    // Until here nothing owns the scene. As a child it is deleted only after the panel's own
    // destructor has run, so the references passed to the constructor stay valid that long.
    scene->setParent(panel);
    if (options.fitHeight)
        panel->fitHeight(*options.fitHeight);
    return panel;
}

const Registrar registrar([] {
    // Designated initializers must follow the order in which Options declares its fields.
    const QList<std::pair<QString, Options>> states {
        { u"idle"_qs, Options {} },
        { u"listening"_qs, Options { .dictation = DictationState::listening() } },
        { u"processing"_qs, Options { .dictation = DictationState::processing() } },
        { u"error"_qs, Options { .dictation = DictationState::error(u"The microphone is in use by another app."_qs) } },
        { u"wordforword"_qs, Options { .raw = true } },
        { u"recent-cloud"_qs, Options { .sessions = true, .cloud = true } },
        { u"many-voices-scroll"_qs, Options { .sessions = true, .extraVoices = 30, .fitHeight = 560 } },
        { u"no-account-service"_qs, Options { .accountService = false } },
    };
    // Each factory captures its options by copy, because the list is local to this lambda and gone
    // once it returns.
    for (const auto &[state, options] : states)
        add(u"menubarpanel"_qs, state, [options] { return makePanel(options); });
});

} // namespace
