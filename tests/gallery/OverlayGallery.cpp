// Gallery entries of the dictation overlay: every state of the mini capsule and of the card, on
// a checkerboard so that the clear margin and the shadow show.

#include "Gallery.h"

#include "Features/Overlay/DictationHUDView.h"
#include "Utilities/Brand.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"

#include <QPainter>
#include <QVBoxLayout>

#include <memory>

using namespace Gallery;

namespace {
// The overlay over a checkerboard, holding the application state it shows.
class Checkerboard final : public QWidget
{
public:
    // Takes over both arguments: the rig through its unique_ptr, the content as a child widget
    // that the layout adopts. The content refers to state inside the rig, so the rig has to
    // outlive it.
    Checkerboard(std::unique_ptr<DictationRig> rig, QWidget *content)
        : m_rig(std::move(rig))
        , m_content(content)
    {
        auto *layout = new QVBoxLayout(this);
        // With no margins the content reaches the edges, so the squares show only where the
        // content itself leaves pixels clear.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
    // Members are destroyed before the QWidget base deletes its children, so a content left to Qt
    // would outlive m_rig for a moment. Deleting it here also takes it off the child list, so it
    // is not deleted twice.
    ~Checkerboard() override
    {
        // The overlay goes before the application state it shows.
        delete m_content;
    }

protected:
    // Both coordinates step in multiples of the cell, so the parity of their sum alternates along
    // rows and columns: (0, 0) gives 0 and white, (10, 0) gives 1 and the track colour, (10, 10)
    // gives 2 and white again. Squares that overrun the right or bottom edge are clipped.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        constexpr int cell = 10;
        for (int y = 0; y < height(); y += cell) {
            for (int x = 0; x < width(); x += cell)
                p.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? Brand::track : Brand::white);
        }
    }

private:
    std::unique_ptr<DictationRig> m_rig;
    QWidget *m_content;
};

// Computed from the index alone, without chance, so the waveform is the same in each picture.
QList<double> sampleLevels()
{
    QList<double> levels;
    // Indices 0, 7, 14 and 21 are silent; the others lie between 0.15 and 0.95. For example, i = 3
    // gives 0.15 + 0.8 * |sin(1.65)|, about 0.95.
    for (int i = 0; i < 28; ++i)
        levels << (i % 7 == 0 ? 0.0 : 0.15 + 0.8 * std::abs(std::sin(i * 0.55)));
    return levels;
}

// Long and without punctuation, to fill the card's transcript, where the locked entry has just
// five words.
const QString kThirtyWords = u"so the plan for the launch is simple we ship the beta to the first hundred people on "
                             u"Monday collect their notes over the week and then decide what changes before the "
                             u"public release"_qs;

// What sets one entry apart. The style falls back to the capsule, but prepare has no default and
// overlay() calls it unchecked, so an entry must supply one: calling an empty std::function
// throws.
struct Setup
{
    QString style = u"mini"_qs;
    std::function<void(DictationRig &, AppState &)> prepare;
};

// Builds the state first and the view last, so the view is constructed on a state that prepare has
// already brought to the wanted point.
QWidget *overlay(const Setup &setup)
{
    auto owned = std::make_unique<DictationRig>();
    DictationRig &rig = *owned;
    // Stored before makeReady(), so the application state is made with the style already chosen.
    rig.defaults.setValue(u"overlayStyle"_qs, setup.style);
    AppState &state = rig.makeReady();
    // Must come before prepare, because lockedListening presses the shortcut's key there.
    state.hotkeyManager().registerShortcuts();
    // A starting value for all entries; the two listening helpers set the levels again after their
    // change of state.
    state.display().setAudioLevels(sampleLevels());
    setup.prepare(rig, state);
    auto *view = new DictationHUDView(state, rig.clock, rig.clipboard);
    // Moving the unique_ptr hands over the pointer and leaves the rig where it is, so the
    // references the view was given stay valid.
    return new Checkerboard(std::move(owned), view);
}

// Sets the display state directly, with no key involved, unlike lockedListening.
void listening(DictationRig &, AppState &state)
{
    state.display().setState(DictationState::listening());
    state.display().setAudioLevels(sampleLevels());
}

// Seeding comes first, so that there are personas to restore the active one from.
void withVoice(AppState &state)
{
    state.seedDefaultPersonasIfNeeded();
    state.restoreActivePersona();
}

// Reaches listening by way of the shortcut: with hands-free mode on, one full press and release
// starts a dictation that goes on after the key is up. Hands-free has to be set before the press.
void lockedListening(DictationRig &rig, AppState &state)
{
    state.setHandsFreeMode(true);
    pressRightAlt(rig.input, true);
    pressRightAlt(rig.input, false);
    // Set last, so that the sample levels stand whatever the start of the dictation did to them.
    state.display().setAudioLevels(sampleLevels());
}

// The fields are filled by position, so their order here must follow the struct's. The entries
// pass an application name for inserted text and nullopt when the text was only copied.
AppState::InsertionSummary summary(bool copiedOnly, std::optional<QString> appName)
{
    return { appName, 24,
        u"Thanks for the notes on the draft. I moved the pricing section up, cut the second example and "
        u"added the numbers from last week so the story holds together."_qs,
        copiedOnly };
}

// A dictation whose translation failed: its own words went out, and the result says why.
AppState::InsertionSummary untranslated()
{
    AppState::InsertionSummary inserted = summary(false, u"Kate"_qs);
    // The only difference from the plain inserted result, so the two pictures can be compared
    // directly.
    inserted.untranslated = u"Couldn't translate into Spanish right now. Your original words were used."_qs;
    return inserted;
}

// Hides Gallery::add inside this namespace, hence the qualified call. The style picks the group,
// so a state such as "inserted" can be used once for the capsule and once for the card. The lambda
// copies the setup, since the caller's temporary is gone when the statement ends.
void add(const QString &state, const Setup &setup)
{
    Gallery::add(
        setup.style == u"card" ? u"overlay-card"_qs : u"overlay-mini"_qs, state, [setup] { return overlay(setup); });
}

const Registrar registrar([] {
    // The capsule.
    add(u"listening"_qs, { u"mini"_qs, listening });
    add(u"listening-locked-translating"_qs, { u"mini"_qs, [](DictationRig &rig, AppState &state) {
                                                 // The target is chosen before the key goes down, so
                                                 // the dictation starts as a translating one.
                                                 state.setTranslationTarget(TranslationTarget::spanish);
                                                 lockedListening(rig, state);
                                             } });
    add(u"processing"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                               state.display().setState(DictationState::processing());
                           } });
    add(u"processing-translating"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                                           state.setTranslationTarget(TranslationTarget::spanish);
                                           state.display().setState(DictationState::processing());
                                       } });
    add(u"inserted"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                             // The result is stored before the state changes, so that it is
                             // already there for whatever reacts to the inserted state. The other
                             // inserted and copied entries keep this order.
                             state.display().setLastInsertion(summary(false, u"Kate"_qs));
                             state.display().setState(DictationState::inserted());
                         } });
    add(u"copied"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                           state.display().setLastInsertion(summary(true, std::nullopt));
                           state.display().setState(DictationState::inserted());
                       } });
    add(u"inserted-untranslated"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                                          state.display().setLastInsertion(untranslated());
                                          state.display().setState(DictationState::inserted());
                                      } });
    add(u"error"_qs, { u"mini"_qs, [](DictationRig &, AppState &state) {
                          state.display().setState(DictationState::error(u"Didn't catch that. Try again."_qs));
                      } });
    add(u"error-long"_qs,
        { u"mini"_qs, [](DictationRig &, AppState &state) {
             state.display().setState(DictationState::error(
                 u"The microphone stopped sending sound halfway through, so nothing was written. Check that it "
                 u"is still connected and try again."_qs));
         } });

    // The card.
    add(u"listening-empty"_qs, { u"card"_qs, [](DictationRig &rig, AppState &state) {
                                    listening(rig, state);
                                    // Started at the rig clock's present moment, so no time has
                                    // passed, and no partial transcript is set.
                                    state.display().setStartedAt(rig.clock.now());
                                } });
    add(u"listening-voice-translating"_qs, { u"card"_qs, [](DictationRig &rig, AppState &state) {
                                                withVoice(state);
                                                state.setTranslationTarget(TranslationTarget::spanish);
                                                listening(rig, state);
                                                // Starting 65 seconds before the rig's clock gives
                                                // an elapsed time of one minute and five seconds,
                                                // which shows the minutes in use.
                                                state.display().setStartedAt(rig.clock.now().addSecs(-65));
                                                state.display().setPartialTranscript(kThirtyWords);
                                            } });
    add(u"listening-locked"_qs, { u"card"_qs, [](DictationRig &rig, AppState &state) {
                                     lockedListening(rig, state);
                                     state.display().setPartialTranscript(u"remind me to call the"_qs);
                                 } });
    add(u"processing"_qs, { u"card"_qs, [](DictationRig &, AppState &state) {
                               state.display().setState(DictationState::processing());
                           } });
    add(u"processing-voice-words"_qs, { u"card"_qs, [](DictationRig &, AppState &state) {
                                           withVoice(state);
                                           state.setTranslationTarget(TranslationTarget::french);
                                           // Words heard before processing began, which the plain
                                           // processing entry leaves out.
                                           state.display().setPartialTranscript(u"see you at the meeting tomorrow"_qs);
                                           state.display().setState(DictationState::processing());
                                       } });
    add(u"inserted"_qs, { u"card"_qs, [](DictationRig &, AppState &state) {
                             state.display().setLastInsertion(summary(false, u"Kate"_qs));
                             state.display().setState(DictationState::inserted());
                         } });
    add(u"copied"_qs, { u"card"_qs, [](DictationRig &, AppState &state) {
                           state.display().setLastInsertion(summary(true, std::nullopt));
                           state.display().setState(DictationState::inserted());
                       } });
    add(u"inserted-untranslated"_qs, { u"card"_qs, [](DictationRig &, AppState &state) {
                                          state.display().setLastInsertion(untranslated());
                                          state.display().setState(DictationState::inserted());
                                      } });
    add(u"error"_qs,
        { u"card"_qs, [](DictationRig &, AppState &state) {
             state.display().setState(DictationState::error(
                 u"The microphone stopped sending sound halfway through, so nothing was written. Check that it "
                 u"is still connected and try again."_qs));
         } });
});
} // namespace
