/*
 * Runs the editor page for one voice: it derives the starting draft, decides which names are
 * accepted and shows a sample sentence rewritten in the chosen style. An edit writes into m_draft
 * and calls draftChanged, which brings the controls in line, checks the name and starts an
 * on-device preview if a style value changed. An AI preview runs only on request; both kinds
 * finish in setPreview. Results arrive later from coroutines, so generation counters and a guarded
 * pointer decide whether they still count. All tiles must be built before the first draftChanged.
 * Nothing is stored here: save hands the draft to a callback.
 */
#include "Features/Personas/VoiceEditorView.h"

#include "App/AppState.h"
#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Foundation/CancellationError.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/UserDefaults.h"
#include "Models/DefaultPersonas.h"
#include "Services/Auth/AuthClient.h"
#include "Services/LLMCompositionService.h"
#include "Services/RuleBasedCompositionService.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/Color.h"
#include "Utilities/PillButton.h"
#include "Utilities/Symbols.h"
#include "Utilities/Tile.h"
#include "Utilities/ToggleRow.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Allocated once and never deleted, so the reference stays valid even while the program shuts
// down.
const QString &previewFallbackName()
{
    static const QString &name = *new QString(u"Preview"_qs);
    return name;
}

} // namespace

// --- The rules ---

VoiceEditorView::Mode VoiceEditorView::mode(const Persona *existing, const Persona *templateVoice)
{
    // An existing voice wins: if both pointers are given, the page edits and the template is
    // ignored. initialDraft follows the same precedence.
    if (existing)
        return Mode::edit;
    return templateVoice ? Mode::duplicate : Mode::newVoice;
}

// Copies the existing voice, or else the template, into a draft; with neither, it starts from a
// default icon and colour. A duplicate gets " Copy" after its name, so "Formal" becomes "Formal
// Copy", while an edited voice keeps its name.
PersonaDraft VoiceEditorView::initialDraft(const Persona *existing, const Persona *templateVoice)
{
    const Persona *source = existing ? existing : templateVoice;
    if (!source) {
        PersonaDraft draft;
        draft.iconName = u"person.circle"_qs;
        draft.colorHex = u"#1A2842"_qs;
        return draft;
    }
    PersonaDraft draft;
    draft.name = existing ? existing->name() : templateVoice->name() + u" Copy"_qs;
    draft.personaDescription = source->personaDescription();
    draft.iconName = source->iconName();
    draft.colorHex = source->colorHex();
    // The voice holds these three as raw values. One that matches no enum case falls back to
    // neutral or inherit instead of failing, so the draft always has a valid choice.
    draft.tone = fromRawValue<PersonaTone>(source->toneRaw()).value_or(PersonaTone::neutral);
    draft.formality = fromRawValue<PersonaFormality>(source->formalityRaw()).value_or(PersonaFormality::inherit);
    draft.length = fromRawValue<PersonaLength>(source->lengthRaw()).value_or(PersonaLength::inherit);
    draft.expandContractions = source->expandContractions();
    draft.stripFillerWords = source->stripFillerWords();
    draft.addEmoji = source->addEmoji();
    draft.customInstruction = source->customInstruction();
    return draft;
}

// Compares without regard to case or outer spaces. If "Formal" were a built-in name, " formal "
// would be reserved too, except when the voice being edited is already named exactly "formal".
bool VoiceEditorView::nameIsReserved(const QString &name, const Persona *existing)
{
    const QString trimmed = name.trimmed();
    bool builtIn = false;
    for (const QString &reserved : DefaultPersonas::names())
        builtIn = builtIn || reserved.toLower() == trimmed.toLower();
    // Start-up takes over any voice named exactly like a built-in one, so only a voice that
    // already carries such a name (in whatever case) may keep it, and only unchanged.
    return builtIn && !(existing && existing->name() == trimmed);
}

// Emptiness is tested first, on the trimmed name, so a name made only of spaces asks for a name
// and is never reported as reserved.
VoiceEditorView::Validation VoiceEditorView::validation(const QString &name, const Persona *existing)
{
    if (name.trimmed().isEmpty())
        return Validation::empty;
    return nameIsReserved(name, existing) ? Validation::reserved : Validation::none;
}

bool VoiceEditorView::canSave(const QString &name, const Persona *existing)
{
    return validation(name, existing) == Validation::none;
}

// The template is dereferenced only under Mode::duplicate, which mode() returns only when it is
// not null.
QString VoiceEditorView::eyebrow(const Persona *existing, const Persona *templateVoice)
{
    switch (mode(existing, templateVoice)) {
    case Mode::edit:
        return u"Custom voice"_qs;
    case Mode::duplicate:
        return u"Copy of "_qs + templateVoice->name();
    case Mode::newVoice:
        break;
    }
    return u"New voice"_qs;
}

// The sentence contains a filler word ("um") and a contraction ("ground's"), so the switches for
// them have something to act on.
const QString &VoiceEditorView::sampleUtterance()
{
    static const QString &sample
        = *new QString(u"so um the big one today is the three fifteen at york, the favourite is going off "
                       u"at evens and the ground's gone soft"_qs);
    return sample;
}

// Joins the values that shape the rewritten text, so equal keys mean that a preview still fits the
// draft. Name, description, icon and colour are left out. With only filler removal on and no
// instructions, the key ends in "|false|true|false|". The free text stands last, so a "|" typed
// into it cannot shift the other fields. A new style value must be added here, or changing it will
// not refresh the preview.
QString VoiceEditorView::previewKey(const PersonaDraft &draft)
{
    const auto flag = [](bool value) { return value ? u"true"_qs : u"false"_qs; };
    return QStringList { rawValue(draft.tone), rawValue(draft.formality), rawValue(draft.length),
        flag(draft.expandContractions), flag(draft.stripFillerWords), flag(draft.addEmoji), draft.customInstruction }
        .join(u'|');
}

QString VoiceEditorView::previewName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? previewFallbackName() : trimmed;
}

// Makes a throwaway voice from the draft, with a new id each time. The description is empty and
// the icon and colour are fixed, because previewRequest reads only the name and the style values.
std::shared_ptr<Persona> VoiceEditorView::previewVoice(const PersonaDraft &draft, const QDateTime &now)
{
    return std::make_shared<Persona>(QUuid::createUuid(), previewName(draft.name), QString(), u"person.circle"_qs,
        u"#E8520A"_qs, draft.tone, draft.formality, draft.length, draft.expandContractions, draft.stripFillerWords,
        draft.addEmoji, draft.customInstruction, false, 100, now, now, std::nullopt);
}

CompositionRequest VoiceEditorView::previewRequest(const Persona &voice)
{
    CompositionRequest request;
    request.rawTranscript = sampleUtterance();
    request.outputMode = OutputMode::clean;
    request.personaName = voice.name();
    request.personaToneRaw = voice.toneRaw();
    request.personaFormalityRaw = voice.formalityRaw();
    request.personaLengthRaw = voice.lengthRaw();
    request.personaExpandContractions = voice.expandContractions();
    request.personaStripFillerWords = voice.stripFillerWords();
    request.personaAddEmoji = voice.addEmoji();
    // Blank instructions leave the request's field at its default instead of setting it to an
    // empty text.
    if (!voice.customInstruction().isEmpty())
        request.personaCustomInstruction = voice.customInstruction();
    return request;
}

// The first case that fits wins. Signed in with the setting on points to the AI button; signed in
// with it off falls through to one of the last two texts, depending on whether there is an account
// service.
QString VoiceEditorView::previewNote(bool previewIsAI, bool signedIn, bool aiCleanupEnabled, bool accountService)
{
    if (previewIsAI)
        return u"Written by AI, exactly as your dictation will be."_qs;
    if (signedIn && aiCleanupEnabled)
        return u"This quick preview uses on-device rules. Tap Preview with AI to see tone and extra instructions at "
               u"work."_qs;
    // Without an account service there is nothing to sign in to.
    if (!accountService)
        return u"This preview uses on-device rules. Tone and extra instructions shape the result only with Voices, "
               u"which aren't available in this version of Tavro."_qs;
    return u"This preview uses on-device rules. Sign in and turn on Voices in Settings, and tone and extra "
           u"instructions shape the result too."_qs;
}

// --- The page ---

VoiceEditorView::VoiceEditorView(AppState &appState, AuthClient &auth, UserDefaults &defaults,
    std::shared_ptr<Persona> existing, std::shared_ptr<Persona> templateVoice, std::function<void()> onClose,
    std::function<void(const PersonaDraft &)> onSave, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_auth(auth)
    , m_defaults(defaults)
    , m_existing(std::move(existing))
    , m_template(std::move(templateVoice))
    , m_onClose(std::move(onClose))
    , m_onSave(std::move(onSave))
    , m_draft(initialDraft(m_existing.get(), m_template.get()))
{
    // The constructor's `existing` was moved into the member and is null by now, so the test has
    // to use m_existing.
    setAccessibleName(m_existing ? u"Edit voice"_qs : u"New voice"_qs);
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(18, 0, 18, 18);
    page->setSpacing(12);
    // The build functions create the widgets that draftChanged uses without null checks, so all
    // four have to run before the call at the end.
    page->addWidget(buildIdentityTile());
    auto *right = new QVBoxLayout;
    right->setSpacing(12);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addWidget(buildStyleTile(), 1);
    tiles->addWidget(buildPreviewTile(), 1);
    right->addLayout(tiles, 1);
    right->addWidget(buildFooter());
    page->addLayout(right, 1);

    // Escape leaves as the back button does; Ctrl+Return saves while the name is accepted.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &VoiceEditorView::cancel);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Qt treats Return and the keypad's Enter as different keys, so each needs its own shortcut.
    for (const QKeyCombination keys : { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter }) {
        auto *saveKeys = new QShortcut(QKeySequence(keys), this, this, [this] {
            if (canSave())
                save();
        });
        saveKeys->setContext(Qt::WidgetWithChildrenShortcut);
    }

    connect(&m_auth, &AuthClient::isSignedInChanged, this, &VoiceEditorView::updatePreviewTile);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == u"aiCleanupEnabled")
            updatePreviewTile();
    });
    // Brings all controls in line with the starting draft and starts the first preview:
    // previewKey() always contains separators, so it cannot equal a key that is still empty.
    draftChanged();
}

VoiceEditorView::~VoiceEditorView()
{
    // Tells a running on-device preview to stop. An AI preview is not cancelled; it finds its
    // guarded pointer null when it resumes and ends there.
    if (m_refreshCancel)
        m_refreshCancel->cancel();
    // The picker is a child and would otherwise be deleted by the base class, after this class's
    // members are gone. Its handlers use those members, so it goes first.
    if (m_picker)
        delete m_picker.data();
}

void VoiceEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The AI clean-up setting is not observed everywhere it can change: read it again.
    updatePreviewTile();
}

// Carries the draft to the controls after each edit. The text fields are not rewritten, so typing
// is not disturbed.
void VoiceEditorView::draftChanged()
{
    // A colour text that cannot be read gives a navy tile; the draft itself keeps the text as it
    // is.
    const QColor tileColor = Color::fromHex(m_draft.colorHex).value_or(Brand::navy);
    m_identityTile->setBackground(tileColor);
    m_iconButton->setTileColor(tileColor);
    m_iconButton->setSymbol(m_draft.iconName);
    for (ColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch->hex().compare(m_draft.colorHex, Qt::CaseInsensitive) == 0);
    // Checking a chip in code emits no clicked signal, so the chips' handlers do not run and call
    // draftChanged again. An index of -1, for a value not in the list, changes nothing.
    const auto check = [](const QList<ChoiceChip *> &chips, int index) {
        if (index >= 0 && index < chips.size())
            chips.at(index)->setChecked(true);
    };
    check(m_toneChips, int(allCases<PersonaTone>().indexOf(m_draft.tone)));
    const QList<PersonaFormality> formalityOrder { PersonaFormality::inherit, PersonaFormality::informal,
        PersonaFormality::neutral, PersonaFormality::formal };
    check(m_formalityChips, int(formalityOrder.indexOf(m_draft.formality)));
    check(m_lengthChips, int(allCases<PersonaLength>().indexOf(m_draft.length)));
    m_cleanupRows.at(0)->setOn(m_draft.stripFillerWords);
    m_cleanupRows.at(1)->setOn(m_draft.expandContractions);
    m_cleanupRows.at(2)->setOn(m_draft.addEmoji);

    const QString name = m_draft.name.trimmed();
    m_previewName->setText(((name.isEmpty() ? u"This voice"_qs : name) + u" writes"_qs).toUpper());

    const Validation state = validation(m_draft.name, m_existing.get());
    // An accepted name hides the whole row, so the text set further down for that state is never
    // seen.
    m_validationRow->setVisible(state != Validation::none);
    m_validationSymbol->setVisible(state == Validation::reserved);
    QPalette palette = m_validation->palette();
    palette.setColor(QPalette::WindowText, state == Validation::reserved ? Brand::blushInk : Brand::muted);
    m_validation->setPalette(palette);
    m_validation->setText(state == Validation::reserved ? u"That name belongs to a built-in voice."_qs
                                                        : u"Give your voice a name to create it."_qs);
    m_save->setEnabled(state == Validation::none);

    // The on-device preview follows the style values only: a new name or colour keeps it.
    if (const QString key = previewKey(); key != m_refreshedKey) {
        // The key is stored before the preview starts, so further edits that leave the style alone
        // do not start it a second time.
        m_refreshedKey = key;
        refreshPreview();
    }
    updatePreviewTile();
}

bool VoiceEditorView::showIcons() const
{
    return !m_picker.isNull();
}

IconPickerView *VoiceEditorView::iconPicker() const
{
    return m_picker.data();
}

// Opens or closes the icon picker. The picker's existence is the only record of whether it is
// shown, so asking for the current state does nothing.
void VoiceEditorView::setShowIcons(bool show)
{
    if (show == showIcons())
        return;
    if (!show) {
        // m_picker is not cleared here but in the handler of `dismissed` below.
        m_picker->close();
        return;
    }
    m_picker = new IconPickerView(m_draft.iconName, this);
    connect(m_picker, &IconPickerView::picked, this, [this](const QString &symbol) {
        m_draft.iconName = symbol;
        draftChanged();
    });
    connect(m_picker, &IconPickerView::dismissed, this, [this] {
        // Cleared before the focus moves, so showIcons() is already false when the icon button
        // gets the focus back.
        m_picker = nullptr;
        m_iconButton->setFocus(Qt::PopupFocusReason);
    });
    m_picker->popUp(m_iconButton);
}

void VoiceEditorView::save()
{
    if (!canSave())
        return;
    // Only the copy handed over is trimmed, so " Formal " is saved as "Formal" while the page's
    // draft stays as typed.
    PersonaDraft handed = m_draft;
    handed.name = m_draft.name.trimmed();
    // The owner may close (and delete) the page from either call: keep the calls, not `this`.
    const auto onSave = m_onSave;
    const auto onClose = m_onClose;
    if (onSave)
        onSave(handed);
    if (onClose)
        onClose();
}

// Closes the page without saving and without asking. The callback is copied first, because closing
// may destroy the page and m_onClose with it during the call.
void VoiceEditorView::cancel()
{
    const auto onClose = m_onClose;
    if (onClose)
        onClose();
}

QAbstractButton *VoiceEditorView::backButton() const
{
    return m_back;
}

// --- The preview ---

bool VoiceEditorView::offersAIPreview() const
{
    // The same two conditions select the note that mentions "Preview with AI", so that text does
    // not appear without the button.
    return m_auth.isSignedIn() && LLMCompositionService::aiCleanupEnabled(m_defaults);
}

QString VoiceEditorView::previewNote() const
{
    return previewNote(
        m_previewIsAI, m_auth.isSignedIn(), LLMCompositionService::aiCleanupEnabled(m_defaults), m_auth.isConfigured());
}

QString VoiceEditorView::badgeText() const
{
    return m_previewIsAI ? u"AI"_qs : u"On-device"_qs;
}

// Rewrites the sample with the on-device rules and shows the result, after cancelling the run
// before it. The page may be deleted or edited while this waits, so everything after the co_await
// goes through `self`.
QCoro::Task<> VoiceEditorView::refreshPreview()
{
    const QPointer<VoiceEditorView> self(this);
    const quint64 generation = ++m_refreshGeneration;
    if (m_refreshCancel)
        m_refreshCancel->cancel();
    // Each run gets a fresh source, since the old one stays cancelled. The token is copied into
    // the coroutine and remains usable when a later run replaces the source.
    m_refreshCancel.emplace();
    const CancelToken token = m_refreshCancel->token();
    // The request is a snapshot of the draft, so edits made while this run waits do not reach it.
    const CompositionRequest request = previewRequest(*previewVoice(m_draft, QDateTime::currentDateTime()));
    const auto rewriter = std::make_shared<RuleBasedCompositionService>(0);

    QString text;
    try {
        text = (co_await rewriter->compose(request, token)).cleanTranscript;
    } catch (const CancellationError &) {
        co_return; // a newer run, or the page's end, has taken over
    }
    // `self` is tested first because the generation is read through it. The generation also stops
    // an older run that finished without noticing its cancellation.
    if (!self || token.isCancelled() || generation != self->m_refreshGeneration)
        co_return;
    self->setPreview(text, false);
}

void VoiceEditorView::previewWithAI()
{
    const std::shared_ptr<CompositionProvider> provider = m_appState.compositionService();
    if (!provider)
        return;
    // Set before the request starts, which disables the button, so a second click cannot start
    // another run meanwhile.
    setPreviewingAI(true);
    const quint64 generation = ++m_aiGeneration;
    // The lambda captures nothing and takes all it needs as parameters, by value. Parameters are
    // copied into the coroutine's frame, whereas captures would live in this temporary lambda and
    // be gone after the first suspension.
    [](QPointer<VoiceEditorView> self, std::shared_ptr<CompositionProvider> provider, CompositionRequest request,
        QString key, quint64 generation) -> QCoro::Task<> {
        std::optional<CompositionResponse> response;
        try {
            response = co_await provider->compose(std::move(request));
        } catch (...) {
            // A failed AI preview leaves the text on show.
        }
        // When a newer run has started, this one also leaves the "Writing…" state alone, as the
        // newer run will end it.
        if (!self || generation != self->m_aiGeneration)
            co_return;
        // Only the server's own words for the style values still on the page count as AI; the
        // on-device stand-in it falls back to, an empty answer, or an answer for values changed
        // since, leave the text and badge as they are.
        if (response && response->fromServer && !response->cleanTranscript.isEmpty() && key == self->previewKey())
            self->setPreview(response->cleanTranscript, true);
        // Reached after a failure or an unusable answer too, so the button becomes available
        // again.
        self->setPreviewingAI(false);
    }(this, provider, previewRequest(*previewVoice(m_draft, QDateTime::currentDateTime())), previewKey(), generation);
}

// Text and origin are set together before the tile is redrawn, so the badge never describes a
// different text.
void VoiceEditorView::setPreview(const QString &text, bool isAI)
{
    m_preview = text;
    m_previewIsAI = isAI;
    updatePreviewTile();
}

void VoiceEditorView::setPreviewingAI(bool running)
{
    m_isPreviewingAI = running;
    updatePreviewTile();
}

// Redraws everything that depends on the preview, the sign-in and the AI setting. It may be called
// at any time and does nothing until the preview tile has been built.
void VoiceEditorView::updatePreviewTile()
{
    if (!m_output)
        return;
    // The badge is replaced on every call instead of being changed. Deleting the old one also
    // takes it out of the header row, so there is never more than one.
    if (m_badge)
        delete m_badge;
    m_badge = new Chip(badgeText(), std::nullopt, m_previewIsAI ? Brand::violet : Brand::orange, Brand::white, 11);
    m_previewHeader->addWidget(m_badge, 0, Qt::AlignVCenter);
    // A blank line keeps its height while there is no text yet.
    m_output->setText(m_preview.isEmpty() ? u" "_qs : m_preview);

    m_aiButton->setVisible(offersAIPreview());
    // A running request decides the label first, so a second AI preview also reads "Writing…"
    // while the earlier AI text is still on show.
    const QString label = m_isPreviewingAI ? u"Writing…"_qs
        : m_previewIsAI                    ? u"Preview again with AI"_qs
                                           : u"Preview with AI"_qs;
    m_aiButton->setText(label);
    m_aiButton->setAccessibleName(label);
    m_aiButton->setSymbol(m_isPreviewingAI ? u"arrow.triangle.2.circlepath"_qs : u"sparkles"_qs);
    m_aiButton->setEnabled(!m_isPreviewingAI);
    m_note->setText(previewNote());
    Q_EMIT previewStateChanged();
}
