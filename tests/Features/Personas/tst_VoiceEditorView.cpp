/*
 * Drives a VoiceEditorView in a real window with simulated keys and clicks, then checks the draft,
 * labels, colours and accessibility data it exposes. Each test builds a Rig, which joins an
 * AppState, an account client and a GatedProvider, and records the page's save and close
 * callbacks. An AI preview starts with a click, which leaves a request waiting in the provider;
 * the test then sets the outcome and calls release(). Since the answer arrives through the event
 * loop, those tests wait with QTRY macros before looking at the page.
 */
#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"
#include "Utilities/ToggleRow.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// A rewriter that answers only when the test releases it: with `answer`, or by failing.
class GatedProvider final : public QObject, public CompositionProvider
{
    Q_OBJECT
public:
    // Every request in order of arrival, kept so a test can count them and look inside.
    QList<CompositionRequest> requests;
    // Read only after release(), so a test may set it while the request is already waiting. Left
    // unset, the caller gets a default-constructed response.
    std::optional<CompositionResponse> answer;
    // Takes precedence over `answer`: when set, the waiting request ends in an exception.
    bool fails = false;
    // Rewrites that have answered (or failed); their callers take the answer in the same turn of
    // the event loop.
    int answered = 0;

    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken) override
    {
        // Recorded before the wait, so a test can inspect the request straight after the click,
        // while the answer is still held back.
        requests.append(request);
        // The signal wakes only requests already waiting here. A release() sent before the request
        // would be lost, so tests click first and release afterwards.
        co_await qCoro(this, &GatedProvider::released);
        // Counted before the throw below, so a failed request counts as answered too.
        ++answered;
        if (fails)
            throw std::runtime_error("backend down");
        co_return answer.value_or(CompositionResponse {});
    }
    // Not gated: it hands the text back unchanged, so only compose() has to be released.
    QCoro::Task<QString> rewrite(QString text, RewriteAction, CancelToken) override { co_return text; }

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

CompositionResponse serverAnswer(const QString &text)
{
    CompositionResponse response { VoiceEditorView::sampleUtterance(), text, std::nullopt, 0.9 };
    response.fromServer = true;
    return response;
}

// Makes a stored voice whose style differs from a new voice's defaults: professional, formal and
// concise. Name and colour are the parts the tests vary, and the fixed time keeps the other values
// the same from run to run.
std::shared_ptr<Persona> voice(const QString &name, const QString &color = u"#2D6A4F"_qs)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    return std::make_shared<Persona>(QUuid::createUuid(), name, u"For mail"_qs, u"leaf"_qs, color,
        PersonaTone::professional, PersonaFormality::formal, PersonaLength::concise, false, true, false, QString(),
        false, 13, when, when, std::nullopt);
}

// What a Rig starts from. With both voices null the page creates a new voice; `existing` opens one
// for editing and `templateVoice` opens a copy of it.
struct Options
{
    bool signedIn = false;
    bool aiCleanup = false;
    std::shared_ptr<Persona> existing;
    std::shared_ptr<Persona> templateVoice;
};

// The page in a window of its own, on an AppState whose rewriter the test releases, and an
// account client signed in or out against the backend double.
struct Rig
{
    // Members are destroyed in reverse order, so `host` goes, and deletes the page as its child,
    // while the state, account, provider and the lists the callbacks write to are still alive.
    // Keep `host` declared after them.
    AppStateRig app;
    SignedInBackend account;
    std::shared_ptr<GatedProvider> provider = std::make_shared<GatedProvider>();
    // One list for both callbacks, so comparing it whole checks their order and that neither ran
    // twice.
    QStringList calls; // "save" and "close", in order
    QList<PersonaDraft> saved;
    QWidget host;
    // A QPointer because the host owns the page and closingWhileAIRuns() deletes it early; it
    // turns null by itself.
    QPointer<VoiceEditorView> page;

    // Sets everything up before the page is built: first the setting, then the state, its provider
    // and the account. The callbacks capture `this`, so a Rig has to stay where it was
    // constructed.
    explicit Rig(const Options &options = {})
    {
        // Written only when asked for. Otherwise the key is left alone, and the "AI clean-up off"
        // row relies on that meaning off.
        if (options.aiCleanup)
            app.defaults.setValue(u"aiCleanupEnabled"_qs, true);
        AppState &state = app.make();
        state.setCompositionService(provider);
        AuthClient &auth = options.signedIn ? account.signIn(u"ana@example.org"_qs) : account.signedOut();
        page = new VoiceEditorView(
            state, auth, app.defaults, options.existing, options.templateVoice, [this] { calls.append(u"close"_qs); },
            [this](const PersonaDraft &draft) {
                calls.append(u"save"_qs);
                saved.append(draft);
            },
            &host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host.resize(1100, 720);
        host.show();
        // Keyboard focus needs an active window, so the constructor waits for activation before a
        // test types or moves the focus.
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
    }

    // Sends real key events instead of setting the text, so the field's own key handling runs. The
    // text goes in at the cursor and does not replace what is there.
    void type(QWidget *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    static int checkedCount(const QList<ChoiceChip *> &chips)
    {
        return int(std::count_if(chips.begin(), chips.end(), [](ChoiceChip *c) { return c->isChecked(); }));
    }
    static QStringList labels(const QList<ChoiceChip *> &chips)
    {
        QStringList texts;
        for (ChoiceChip *chip : chips)
            texts.append(chip->text());
        return texts;
    }
    // The message a user would see: a hidden label gives an empty string even if it still holds
    // old text. isVisibleTo() asks about the label relative to the page, whatever the state of the
    // window.
    QString footer() const
    {
        return page->validationLabel()->isVisibleTo(page) ? page->validationLabel()->text() : QString();
    }
};

// Expected while the AI button is not offered.
const QString onDeviceNote = u"This preview uses on-device rules. Sign in and turn on Voices in Settings, and tone and "
                             u"extra instructions shape the result too."_qs;
// Expected when the AI button is offered but the text shown is still the on-device one.
const QString quickNote = u"This quick preview uses on-device rules. Tap Preview with AI to see tone and extra "
                          u"instructions at work."_qs;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but
// supplies the rows for the slot of the same name without the ending, which runs once per row.
class TestVoiceEditorView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saveHandsOverOneTrimmedDraftThenCloses();
    void leavingHandsOverNothing_data();
    void leavingHandsOverNothing();
    void ctrlReturnSavesOnlyWhileEnabled();
    void footerFollowsTheName();
    void swatchesAndTileColour();
    void iconPicker();
    void chipRowsKeepOneChoice();
    void singleSpaceHidesPlaceholders();
    void aiButtonOffered_data();
    void aiButtonOffered();
    void aiPreviewRoundTrip();
    void aiPreviewKeepsWhatIsShown_data();
    void aiPreviewKeepsWhatIsShown();
    void lateAIAnswerIsDropped();
    void closingWhileAIRuns();
    void previewFollowsStyleNotName();
    void accessibleAndKeyboardReachable();
    void aFieldOnTheTileIsRingedClearOfItsText_data();
    void aFieldOnTheTileIsRingedClearOfItsText();
};

// Only the name is trimmed: "  Ana  " is handed over as "Ana", while the summary and the
// instructions keep their trailing spaces. The draft also carries defaults for what was never
// touched, such as the icon and the filler-word switch.
void TestVoiceEditorView::saveHandsOverOneTrimmedDraftThenCloses()
{
    Rig rig;
    rig.type(rig.page->nameField(), u"  Ana  "_qs);
    rig.type(rig.page->summaryField(), u"Mail  "_qs);
    rig.type(rig.page->instructionsEditor(), u"Be brief.  "_qs);
    QVERIFY(rig.page->saveButton()->isEnabled());
    QCOMPARE(rig.page->saveButton()->text(), u"Create voice"_qs);
    QTest::mouseClick(rig.page->saveButton(), Qt::LeftButton);
    // Save has to come before close, and the whole-list comparison also rules out a second save.
    QCOMPARE(rig.calls, (QStringList { u"save"_qs, u"close"_qs }));
    const PersonaDraft draft = rig.saved.constFirst();
    QCOMPARE(draft.name, u"Ana"_qs);
    QCOMPARE(draft.personaDescription, u"Mail  "_qs);
    QCOMPARE(draft.customInstruction, u"Be brief.  "_qs);
    QCOMPARE(draft.iconName, u"person.circle"_qs);
    QVERIFY(draft.stripFillerWords);
}

void TestVoiceEditorView::leavingHandsOverNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << u"cancel"_qs;
    QTest::newRow("back") << u"back"_qs;
    QTest::newRow("Escape in the name") << u"escape"_qs;
}

// Edits the name first, so that there is a change to lose. Each way out must then close the page
// once without handing over a draft.
void TestVoiceEditorView::leavingHandsOverNothing()
{
    QFETCH(QString, how);
    Rig rig(Options { .existing = voice(u"Client mail"_qs) });
    rig.type(rig.page->nameField(), u" changed"_qs);
    if (how == u"cancel")
        QTest::mouseClick(rig.page->cancelButton(), Qt::LeftButton);
    else if (how == u"back")
        QTest::mouseClick(rig.page->backButton(), Qt::LeftButton);
    else
        QTest::keyClick(rig.page->nameField(), Qt::Key_Escape);
    QCOMPARE(rig.calls, QStringList { u"close"_qs });
    QVERIFY(rig.saved.isEmpty());
}

// Tries the shortcut in two states where saving is disabled, first with no name and then with the
// reserved name "Casual", and expects no callback from either.
void TestVoiceEditorView::ctrlReturnSavesOnlyWhileEnabled()
{
    Rig rig;
    QWidget *name = rig.page->nameField();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
    rig.type(name, u"Casual"_qs);
    QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(rig.calls.isEmpty());
    // Return alone adds no line break to the name.
    QTest::keyClick(name, Qt::Key_Return);
    // Typing on after the plain Return shows whether a line break slipped in: the name must read
    // "Casual notes" on one line.
    rig.type(name, u" notes"_qs);
    QCOMPARE(rig.page->draft().name, u"Casual notes"_qs);
    // Pressed in the instructions this time, so the shortcut is shown to work from a field other
    // than the name.
    QTest::keyClick(rig.page->instructionsEditor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.calls, (QStringList { u"save"_qs, u"close"_qs }));
    QCOMPARE(rig.saved.constFirst().name, u"Casual notes"_qs);
}

// Follows the footer and the save button together: a message goes with a disabled button, no
// message with an enabled one.
void TestVoiceEditorView::footerFollowsTheName()
{
    const QString empty = u"Give your voice a name to create it."_qs;
    const QString reserved = u"That name belongs to a built-in voice."_qs;
    // The voice is already stored as "casual", which would otherwise clash with the built-in
    // Casual. Its own name stays allowed, so it can be saved without renaming.
    Rig rig(Options { .existing = voice(u"casual"_qs) });
    QCOMPARE(rig.page->saveButton()->text(), u"Save voice"_qs);
    QCOMPARE(rig.page->eyebrowLabel()->text(), u"Custom voice"_qs);
    QCOMPARE(rig.footer(), QString());
    QVERIFY(rig.page->saveButton()->isEnabled());

    rig.page->nameField()->clear();
    QCOMPARE(rig.footer(), empty);
    QVERIFY(!rig.page->saveButton()->isEnabled());
    // Differs from the stored name only in its capital, yet is refused: the exception covers the
    // stored spelling alone. Putting "casual" back below lifts the refusal.
    rig.type(rig.page->nameField(), u"Casual"_qs);
    QCOMPARE(rig.footer(), reserved);
    QVERIFY(!rig.page->saveButton()->isEnabled());
    rig.page->nameField()->setPlainText(u"casual"_qs);
    QCOMPARE(rig.footer(), QString());
    QVERIFY(rig.page->saveButton()->isEnabled());

    // A copy of Casual opens ready to create.
    Rig copy(Options { .templateVoice = voice(u"Casual"_qs) });
    // The added word keeps the copy clear of the reserved name, so "Casual" becomes "Casual Copy"
    // and can be created at once.
    QCOMPARE(copy.page->nameField()->toPlainText(), u"Casual Copy"_qs);
    QCOMPARE(copy.page->eyebrowLabel()->text(), u"Copy of Casual"_qs);
    QCOMPARE(copy.page->saveButton()->text(), u"Create voice"_qs);
    QVERIFY(copy.page->saveButton()->isEnabled());
}

void TestVoiceEditorView::swatchesAndTileColour()
{
    // A stored colour in lower case selects its swatch and colours the tile.
    Rig rig(Options { .existing = voice(u"Mine"_qs, u"#7b5ea7"_qs) });
    const QList<ColorSwatch *> swatches = rig.page->swatches();
    QCOMPARE(swatches.size(), 6);
    // QColor compares the parsed colours, so upper or lower case in the hex text makes no
    // difference here.
    QCOMPARE(rig.page->identityTile()->background(), QColor(u"#7B5EA7"_qs));
    // Named by the colour's name, not its hex text.
    QCOMPARE(swatches.at(2)->accessibleName(), u"Violet, selected"_qs);
    QCOMPARE(swatches.at(0)->accessibleName(), u"Navy"_qs);
    // Opening the page does not rewrite the stored text: the draft keeps its lower case until a
    // swatch is clicked.
    QCOMPARE(rig.page->draft().colorHex, u"#7b5ea7"_qs);

    // Clicking the swatch that is already selected still writes the swatch's own spelling, turning
    // #7b5ea7 into #7B5EA7.
    QTest::mouseClick(swatches.at(2), Qt::LeftButton);
    QCOMPARE(rig.page->draft().colorHex, u"#7B5EA7"_qs);
    QTest::mouseClick(swatches.at(0), Qt::LeftButton);
    QCOMPARE(rig.page->draft().colorHex, u"#1A2842"_qs);
    QCOMPARE(swatches.at(0)->accessibleName(), u"Navy, selected"_qs);
    QVERIFY(!swatches.at(2)->isSelected());

    // Not a colour: the tile is navy and no swatch is chosen.
    Rig odd(Options { .existing = voice(u"Odd"_qs, u"orange"_qs) });
    // QColor would accept "orange" as a colour name, so the navy tile shows that the page does not
    // take such names as they come.
    QCOMPARE(odd.page->identityTile()->background(), QColor(u"#1A2842"_qs));
    for (ColorSwatch *swatch : odd.page->swatches())
        QVERIFY(!swatch->isSelected());
}

// Covers the picker's whole round: open under the icon, pick a symbol, open again with that symbol
// selected, and close by clicking the icon a second time.
void TestVoiceEditorView::iconPicker()
{
    Rig rig;
    QAbstractButton *icon = rig.page->iconButton();
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(rig.page->showIcons());
    IconPickerView *picker = rig.page->iconPicker();
    QVERIFY(picker->isVisible());
    // A popover inside the page's window, hanging under the icon.
    QVERIFY(!picker->isWindow());
    QCOMPARE(picker->window(), &rig.host);
    QCOMPARE(picker->presentation(), Sheet::Presentation::popover);
    // The top of the picker must be exactly the anchor gap below the icon's bottom edge, with both
    // points mapped to the host so that they can be compared.
    QCOMPARE(picker->mapTo(&rig.host, QPoint(0, 0)).y(),
        icon->mapTo(&rig.host, QPoint(0, icon->height())).y() + Sheet::anchorGap);
    // The whole picker has to fit in the 1100 by 720 host, since as a child widget it would be
    // clipped at the edge.
    QVERIFY(rig.host.rect().contains(QRect(picker->mapTo(&rig.host, QPoint(0, 0)), picker->size())));
    QCOMPARE(picker->cells().size(), 28);
    // Named by what the icon shows, not the symbol's identifier.
    QCOMPARE(picker->cells().at(0)->accessibleName(), u"Person"_qs);
    QCOMPARE(picker->cells().at(2)->accessibleName(), u"Speech bubble"_qs);
    // Cell 0 is the default symbol of a new voice; cell 9 is the leaf that gets picked next.
    QVERIFY(picker->cells().at(0)->isSelected());
    QVERIFY(!picker->cells().at(9)->isSelected());

    QTest::mouseClick(picker->cells().at(9), Qt::LeftButton);
    // The draft changes during the click itself, while the closing is waited for on the next line.
    QCOMPARE(rig.page->draft().iconName, u"leaf"_qs);
    QTRY_VERIFY(!rig.page->showIcons());
    QVERIFY(QPointer<IconPickerView>(picker).isNull() || !picker->isVisible());

    // Open again: the leaf is chosen; a second click on the icon closes the picker and does not
    // open it again.
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(rig.page->showIcons());
    QVERIFY(rig.page->iconPicker()->cells().at(9)->isSelected());
    // Through the window, as a real click: the open popup takes it first.
    const QPoint onIcon = icon->mapTo(&rig.host, icon->rect().center());
    QTest::mouseClick(rig.host.windowHandle(), Qt::LeftButton, {}, onIcon);
    QTRY_VERIFY(!rig.page->showIcons());
    // The picker goes from the event loop: what its going left queued runs here, and opens nothing.
    QCoreApplication::processEvents();
    QVERIFY(!rig.page->showIcons());
    QCOMPARE(rig.page->draft().iconName, u"leaf"_qs);
}

// Checks the labels and defaults of the three chip rows, then that each row behaves like a radio
// group, and finally that chips and switches reach the draft and the preview key.
void TestVoiceEditorView::chipRowsKeepOneChoice()
{
    Rig rig;
    QCOMPARE(Rig::labels(rig.page->toneChips()),
        (QStringList { u"Neutral"_qs, u"Professional"_qs, u"Casual"_qs, u"Creative"_qs, u"Executive"_qs, u"Friendly"_qs,
            u"Concise"_qs }));
    QCOMPARE(Rig::labels(rig.page->formalityChips()),
        (QStringList { u"Auto"_qs, u"Informal"_qs, u"Neutral"_qs, u"Formal"_qs }));
    QCOMPARE(Rig::labels(rig.page->lengthChips()),
        (QStringList { u"Auto"_qs, u"Concise"_qs, u"Standard"_qs, u"Expansive"_qs }));
    // The two rows' "Auto" are read with what each chooses.
    QCOMPARE(rig.page->formalityChips().at(0)->accessibleName(), u"Formality: Auto"_qs);
    QCOMPARE(rig.page->lengthChips().at(0)->accessibleName(), u"Length: Auto"_qs);
    QCOMPARE(rig.page->toneChips().at(4)->toolTip(), u"Decisive, high-level, authoritative"_qs);
    QVERIFY(rig.page->toneChips().at(0)->isChecked());
    QVERIFY(rig.page->formalityChips().at(0)->isChecked());
    QVERIFY(rig.page->lengthChips().at(0)->isChecked());
    const QList<ToggleRow *> rows = rig.page->cleanupRows();
    // In order: filler words, contractions, emoji. Only the first is on for a new voice.
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.at(0)->isOn());
    QVERIFY(!rows.at(1)->isOn());
    QVERIFY(!rows.at(2)->isOn());

    // Clicks every chip in order, so each row ends on its last one. That is why tone is concise
    // and length expansive afterwards, while formality is set again below.
    for (const QList<ChoiceChip *> &row :
        { rig.page->toneChips(), rig.page->formalityChips(), rig.page->lengthChips() }) {
        for (ChoiceChip *chip : row) {
            QTest::mouseClick(chip, Qt::LeftButton);
            QVERIFY(chip->isChecked());
            QTest::mouseClick(chip, Qt::LeftButton); // the chosen one again
            QVERIFY(chip->isChecked());
            // Clicking a chosen chip again must not clear it, and choosing one must clear its
            // neighbours, so the count stays at exactly one.
            QCOMPARE(Rig::checkedCount(row), 1);
        }
    }
    QTest::mouseClick(rig.page->formalityChips().at(1), Qt::LeftButton);
    QCOMPARE(rig.page->draft().formality, PersonaFormality::informal);
    QCOMPARE(rig.page->draft().tone, PersonaTone::concise);
    QCOMPARE(rig.page->draft().length, PersonaLength::expansive);

    QTest::mouseClick(rows.at(2)->toggle(), Qt::LeftButton);
    QVERIFY(rig.page->draft().addEmoji);
    // Tone, formality and length come first, then the three switches. The one false is
    // contractions, still off; filler words began on and emoji was just turned on. More may follow
    // the last bar, so only the start is compared.
    QVERIFY(rig.page->previewKey().startsWith(u"concise|informal|expansive|false|true|true|"_qs));
}

// A lone space counts as text for the placeholder but as nothing for the name: the footer still
// asks for one and the heading falls back to "THIS VOICE WRITES".
void TestVoiceEditorView::singleSpaceHidesPlaceholders()
{
    Rig rig;
    // The casts bring the fields to one common type, which the braced list needs in order to be
    // deduced.
    for (QPlainTextEdit *field : { static_cast<QPlainTextEdit *>(rig.page->nameField()),
             static_cast<QPlainTextEdit *>(rig.page->summaryField()), rig.page->instructionsEditor() }) {
        QVERIFY(!field->placeholderText().isEmpty());
        QVERIFY(field->document()->isEmpty());
        rig.type(field, u" "_qs);
        // The editor draws its placeholder only over an empty document.
        QVERIFY(!field->document()->isEmpty());
    }
    QCOMPARE(rig.footer(), u"Give your voice a name to create it."_qs);
    QCOMPARE(rig.page->previewNameLabel()->text(), u"THIS VOICE WRITES"_qs);
    // The last part of the key is kept untrimmed, so even a single space there makes a different
    // key.
    QVERIFY(rig.page->previewKey().endsWith(u"| "_qs));
}

void TestVoiceEditorView::aiButtonOffered_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("aiCleanup");
    QTest::newRow("signed out") << false << true;
    QTest::newRow("AI clean-up off") << true << false;
    QTest::newRow("signed in, AI clean-up on") << true << true;
}

// The button needs both the account and the setting; either one missing hides it and changes the
// note. An on-device preview is shown in all three rows.
void TestVoiceEditorView::aiButtonOffered()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, aiCleanup);
    Rig rig(Options { .signedIn = signedIn, .aiCleanup = aiCleanup });
    const bool offered = signedIn && aiCleanup;
    QCOMPARE(rig.page->aiButton()->isVisibleTo(rig.page), offered);
    QCOMPARE(rig.page->badgeText(), u"On-device"_qs);
    QCOMPARE(rig.page->noteLabel()->text(), offered ? quickNote : onDeviceNote);
    QVERIFY(!rig.page->preview().isEmpty());
    QCOMPARE(rig.page->previewLabel()->text(), rig.page->preview());
    if (offered) {
        QCOMPARE(rig.page->aiButton()->text(), u"Preview with AI"_qs);
        QCOMPARE(rig.page->aiButton()->accessibleName(), u"Preview with AI"_qs);
    }
    // Turning the setting off elsewhere takes the button away.
    rig.app.defaults.setValue(u"aiCleanupEnabled"_qs, false);
    // Checked without waiting, so the page has to react while the setting is being written. Only
    // the offered row has a button to lose here.
    QVERIFY(!rig.page->aiButton()->isVisibleTo(rig.page));
}

void TestVoiceEditorView::aiPreviewRoundTrip()
{
    Rig rig(Options { .signedIn = true, .aiCleanup = true });
    // Kept for the end of the test, where the same text must come back.
    const QString onDevice = rig.page->preview();
    PillButton *button = rig.page->aiButton();
    QTest::mouseClick(button, Qt::LeftButton);
    // While the request waits, the button is disabled and says so, but the text on show is still
    // the on-device one and keeps that badge.
    QCOMPARE(button->text(), u"Writing…"_qs);
    QVERIFY(!button->isEnabled());
    QCOMPARE(rig.page->badgeText(), u"On-device"_qs);
    QCOMPARE(rig.provider->requests.size(), 1);
    // The request carries a fixed persona name, although the voice being edited has no name yet.
    QCOMPARE(rig.provider->requests.constFirst().personaName, std::optional(u"Preview"_qs));

    rig.provider->answer = serverAnswer(u"The big one today is the 3:15 at York."_qs);
    rig.provider->release();
    QTRY_COMPARE(rig.page->preview(), u"The big one today is the 3:15 at York."_qs);
    QCOMPARE(rig.page->badgeText(), u"AI"_qs);
    QCOMPARE(button->text(), u"Preview again with AI"_qs);
    QVERIFY(button->isEnabled());
    QCOMPARE(rig.page->noteLabel()->text(), u"Written by AI, exactly as your dictation will be."_qs);

    // Renaming keeps the AI text; the next style change brings the on-device text back.
    rig.type(rig.page->nameField(), u"Ana"_qs);
    // The name is not part of the style, so typing one updates the heading and leaves the AI text
    // in place.
    QCOMPARE(rig.page->badgeText(), u"AI"_qs);
    QCOMPARE(rig.page->previewNameLabel()->text(), u"ANA WRITES"_qs);
    // Changes the length from Auto to Concise, which makes the AI text out of date.
    QTest::mouseClick(rig.page->lengthChips().at(1), Qt::LeftButton);
    QCOMPARE(rig.page->badgeText(), u"On-device"_qs);
    QCOMPARE(button->text(), u"Preview with AI"_qs);
    QCOMPARE(rig.page->preview(), onDevice); // length does not change the on-device rules
    QCOMPARE(rig.page->noteLabel()->text(), quickNote);
}

void TestVoiceEditorView::aiPreviewKeepsWhatIsShown_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("empty answer") << u"empty"_qs;
    QTest::newRow("failure") << u"failure"_qs;
    QTest::newRow("on-device stand-in") << u"fallback"_qs;
}

// Three outcomes bring no usable AI text: an empty server answer, an exception, and an answer that
// has text but no server mark. After each the page must look as it did before the click and allow
// another try.
void TestVoiceEditorView::aiPreviewKeepsWhatIsShown()
{
    QFETCH(QString, outcome);
    Rig rig(Options { .signedIn = true, .aiCleanup = true });
    const QString shown = rig.page->preview();
    QTest::mouseClick(rig.page->aiButton(), Qt::LeftButton);
    if (outcome == u"empty")
        rig.provider->answer = serverAnswer(QString());
    else if (outcome == u"failure")
        rig.provider->fails = true;
    else
        rig.provider->answer = CompositionResponse { u"x"_qs, u"Rule text."_qs, std::nullopt, 0.85 };
    rig.provider->release();
    // The text is not meant to change, so it gives nothing to wait for. The button becoming
    // enabled again is the sign that the request has ended.
    QTRY_VERIFY(rig.page->aiButton()->isEnabled());
    QCOMPARE(rig.page->preview(), shown);
    QCOMPARE(rig.page->badgeText(), u"On-device"_qs);
    QCOMPARE(rig.page->aiButton()->text(), u"Preview with AI"_qs);
}

// The style changes between request and answer. The answer was asked for with the Neutral tone, so
// once Casual is chosen it must not replace the newer on-device text, even though it is a good
// server answer.
void TestVoiceEditorView::lateAIAnswerIsDropped()
{
    Rig rig(Options { .signedIn = true, .aiCleanup = true });
    QTest::mouseClick(rig.page->aiButton(), Qt::LeftButton);
    QTest::mouseClick(rig.page->toneChips().at(2), Qt::LeftButton);
    const QString fresh = rig.page->preview();
    // The refresh for the new tone leaves the request running.
    QVERIFY(!rig.page->aiButton()->isEnabled());
    rig.provider->answer = serverAnswer(u"Written for the neutral tone."_qs);
    rig.provider->release();
    // The old request still has to finish and free the button, although its text is thrown away.
    QTRY_VERIFY(rig.page->aiButton()->isEnabled());
    QCOMPARE(rig.page->preview(), fresh);
    QCOMPARE(rig.page->badgeText(), u"On-device"_qs);
}

void TestVoiceEditorView::closingWhileAIRuns()
{
    Rig rig(Options { .signedIn = true, .aiCleanup = true });
    QTest::mouseClick(rig.page->aiButton(), Qt::LeftButton);
    // Deletes the page while its request is suspended in the provider. The Rig shares ownership of
    // the provider, so that stays alive to answer.
    delete rig.page.data();
    rig.provider->answer = serverAnswer(u"Too late."_qs);
    rig.provider->release();
    // Waiting for the count makes sure the suspended request really resumed after the page was
    // gone; without it the test could end before the interesting part runs.
    QTRY_COMPARE(rig.provider->answered, 1);
    QVERIFY(rig.page.isNull());
}

// The on-device text depends on the style only. Typing "  Bo  " changes the heading to "BO
// WRITES", trimmed and in capitals, but the preview stays; switching filler words back on changes
// the preview.
void TestVoiceEditorView::previewFollowsStyleNotName()
{
    Rig rig;
    QSignalSpy changes(rig.page, &VoiceEditorView::previewStateChanged);
    const QString before = rig.page->preview();
    QVERIFY(before.startsWith(u"So the big one today"_qs));
    rig.type(rig.page->nameField(), u"  Bo  "_qs);
    QCOMPARE(rig.page->previewNameLabel()->text(), u"BO WRITES"_qs);
    QCOMPARE(rig.page->preview(), before);
    // Filler words are kept once the switch is off.
    QTest::mouseClick(rig.page->cleanupRows().at(0)->toggle(), Qt::LeftButton);
    QVERIFY(!rig.page->draft().stripFillerWords);
    QVERIFY(rig.page->preview().contains(u"um"_qs));
    QVERIFY(!changes.isEmpty());
}

void TestVoiceEditorView::accessibleAndKeyboardReachable()
{
    Rig rig(Options { .signedIn = true, .aiCleanup = true });
    // Everything a user can operate on the page outside the picker; the swatches, chips and
    // switches are added below. A new control belongs in this list, or the test will not look for
    // it.
    QList<QWidget *> controls { rig.page->backButton(), rig.page->iconButton(), rig.page->nameField(),
        rig.page->summaryField(), rig.page->instructionsEditor(), rig.page->aiButton(), rig.page->cancelButton(),
        rig.page->saveButton() };
    for (ColorSwatch *swatch : rig.page->swatches())
        controls.append(swatch);
    for (const auto &row : { rig.page->toneChips(), rig.page->formalityChips(), rig.page->lengthChips() })
        for (ChoiceChip *chip : row)
            controls.append(chip);
    for (ToggleRow *row : rig.page->cleanupRows())
        controls.append(row->toggle());

    // Tab reaches every control, and every control has a name.
    QSet<QWidget *> reached;
    QWidget *at = rig.page->backButton();
    // The focus chain is a ring that also holds widgets Tab skips, hence the filter. The 200 steps
    // stand for at least one full turn and have to stay above the number of widgets in the window.
    for (int i = 0; i < 200; ++i) {
        if (at->isVisibleTo(rig.page) && (at->focusPolicy() & Qt::TabFocus))
            reached.insert(at);
        at = at->nextInFocusChain();
    }
    for (QWidget *control : controls) {
        QVERIFY2(reached.contains(control), qPrintable(control->accessibleName()));
        // Asks the interface a screen reader would use, so names that come from a button's text
        // count as well as those set explicitly.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), control->metaObject()->className());
    }
    QAccessibleInterface *chip = QAccessible::queryAccessibleInterface(rig.page->toneChips().at(0));
    // Chips are exposed as radio buttons because a row allows one choice; the switches below are
    // check boxes because they are independent.
    QCOMPARE(chip->role(), QAccessible::RadioButton);
    QVERIFY(chip->state().checked);
    QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(rig.page->cleanupRows().at(1)->toggle());
    QCOMPARE(toggle->text(QAccessible::Name), u"Expand contractions"_qs);
    QCOMPARE(toggle->role(), QAccessible::CheckBox);
    QVERIFY(!toggle->state().checked);
    QCOMPARE(QAccessible::queryAccessibleInterface(rig.page->swatches().at(0))->text(QAccessible::Name),
        u"Navy, selected"_qs);

    // Keys alone: Space on a chip chooses it; Return on the icon opens the picker and on a
    // symbol picks it.
    rig.page->toneChips().at(3)->setFocus();
    QTest::keyClick(rig.page->toneChips().at(3), Qt::Key_Space);
    QCOMPARE(rig.page->draft().tone, PersonaTone::creative);
    rig.page->iconButton()->setFocus();
    QTest::keyClick(rig.page->iconButton(), Qt::Key_Return);
    QVERIFY(rig.page->showIcons());
    IconCell *bolt = rig.page->iconPicker()->cells().at(6);
    QCOMPARE(QAccessible::queryAccessibleInterface(bolt)->text(QAccessible::Name), u"Lightning bolt"_qs);
    // The key goes to the cell itself. Return has to choose the symbol and also close the picker,
    // as a click does.
    QTest::keyClick(bolt, Qt::Key_Return);
    QCOMPARE(rig.page->draft().iconName, u"bolt"_qs);
    QTRY_VERIFY(!rig.page->showIcons());
}

void TestVoiceEditorView::aFieldOnTheTileIsRingedClearOfItsText_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << u"name"_qs;
    QTest::newRow("what it is for") << u"summary"_qs;
}

// The name and the summary lie on the tile with no box of their own: with the keyboard, the ring
// runs all round the field, whole, and keeps clear of its text as round any other field, instead
// of hugging the letters.
void TestVoiceEditorView::aFieldOnTheTileIsRingedClearOfItsText()
{
    QFETCH(QString, field);
    Rig rig(Options { .existing = voice(u"Race notes"_qs) });
    QPlainTextEdit *edit = field == u"name"_qs ? static_cast<QPlainTextEdit *>(rig.page->nameField())
                                               : static_cast<QPlainTextEdit *>(rig.page->summaryField());
    // Puts the focus elsewhere first, so the first picture shows the field without its ring and
    // the difference between the two pictures reveals it.
    rig.page->instructionsEditor()->setFocus();
    QApplication::processEvents();
    // Both pictures are brought to one pixel format, so that equal colours compare as equal
    // values.
    const QImage before = rig.host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    edit->setFocus();
    QApplication::processEvents();
    const QImage after = rig.host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The field's rectangle in host coordinates, which index the grabbed pixels directly at a
    // device pixel ratio of 1.
    const QRect box(edit->mapTo(&rig.host, QPoint(0, 0)), edit->size());
    // The text: the light letters on the dark tile. The ring: what changed outside the field.
    QList<QPoint> text;
    QList<QPoint> ring;
    // Looks no farther than 24 pixels from the field, so changes elsewhere in the window are not
    // taken for the ring. Cutting the area to the picture keeps the pixel reads within bounds.
    const QRect around = box.adjusted(-24, -24, 24, 24) & before.rect();
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            // Letters are read from the first picture, where no ring can be mistaken for them.
            if (box.contains(x, y) && qGray(before.pixel(x, y)) > 128)
                text << QPoint(x, y);
            else if (!box.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                ring << QPoint(x, y);
        }
    }
    QVERIFY(!text.isEmpty());
    QVERIFY(!ring.isEmpty());
    const auto on = [&ring](const std::function<bool(const QPoint &)> &side) {
        return std::count_if(ring.begin(), ring.end(), side);
    };
    // All round: each side of the field has its line of the ring, along most of it.
    QVERIFY2(on([&](const QPoint &p) { return p.x() < box.left(); }) >= box.height(), "no ring at the left");
    QVERIFY2(on([&](const QPoint &p) { return p.x() > box.right(); }) >= box.height(), "no ring at the right");
    QVERIFY2(on([&](const QPoint &p) { return p.y() < box.top(); }) >= box.width(), "no ring above");
    QVERIFY2(on([&](const QPoint &p) { return p.y() > box.bottom(); }) >= box.width(), "no ring below");
    // Clear of the letters.
    int nearest = std::numeric_limits<int>::max();
    // Takes the larger of the horizontal and vertical distances for each pair and keeps the
    // smallest. A ring pixel at (10, 5) and a letter pixel at (14, 7) are 4 apart.
    for (const QPoint &r : std::as_const(ring)) {
        for (const QPoint &t : std::as_const(text))
            nearest = std::min(nearest, std::max(std::abs(r.x() - t.x()), std::abs(r.y() - t.y())));
    }
    // A distance of 3 leaves two pixels between the ring and the nearest letter.
    QVERIFY2(nearest >= 3, qPrintable(u"the ring comes within %1 px of the text"_qs.arg(nearest)));
}

// Generates main() with the application object the widgets need. The .moc include after it is
// required because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestVoiceEditorView)
#include "tst_VoiceEditorView.moc"
