// The voice editor page's three tiles and its footer.

#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Features/Personas/VoiceLabels.h"
#include "Foundation/PlatformTexts.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FlowLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/Tile.h"
#include "Utilities/ToggleRow.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Makes a label wrap and take its height from the width it is given, and returns the same label so
// that the call can sit inside an addWidget.
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    // The vertical Minimum policy makes the size hint a floor, so a crowded column cannot squeeze
    // away the last lines of the text. setSizePolicy replaces the whole policy, which is why
    // height-for-width has to be set on this one before it is applied.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// Installs a vertical layout on `owner`, which then owns it, with the same margin on all four
// sides. It replaces the style's default margins and spacing, so the tiles measure the same under
// every Qt style.
QVBoxLayout *column(QWidget *owner, int spacing, int margin)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// One tone choice: the chip's text, and the help that serves as both its tooltip and its
// accessible description.
struct ToneRow
{
    PersonaTone tone;
    QString label;
    QString help;
};

// Built on the first call and kept on the heap without ever being deleted, so nothing is torn down
// at exit while it may still be read. The order here becomes the order of m_toneChips.
// draftChanged picks the chip by the tone's index in allCases<PersonaTone>(), so the two orders
// must stay the same.
const QList<ToneRow> &tones()
{
    static const QList<ToneRow> &rows = *new QList<ToneRow>([] {
        QList<ToneRow> made;
        for (const PersonaTone tone : { PersonaTone::neutral, PersonaTone::professional, PersonaTone::casual,
                 PersonaTone::creative, PersonaTone::executive, PersonaTone::friendly, PersonaTone::concise })
            made.append({ tone, VoiceLabels::label(tone), VoiceLabels::shortDescription(tone) });
        return made;
    }());
    return rows;
}

} // namespace

// Builds the coloured tile on the left and fills its fields from m_draft, so the draft and both
// source voices must be set beforehand. The colour, icon and selected swatch are not set here: the
// first draftChanged does that once all tiles exist.
QWidget *VoiceEditorView::buildIdentityTile()
{
    const QColor white = Brand::white;
    auto *content = new QWidget;
    // The tile's padding is partly the column's own, so that the ring round a field, which lies
    // outside the field, stays inside the column that draws it.
    auto *layout = column(content, 0, FocusRing::surroundReach);

    m_back = new PlainSymbolButton(
        u"arrow.left"_qs, u"Voices"_qs, kfont(12, BrandFont::semibold, 0), Brand::withOpacity(white, 0.85), content);
    // Read apart from the window's "Voices" tab beside it.
    m_back->setAccessibleName(u"Back to Voices"_qs);
    connect(m_back, &QAbstractButton::clicked, this, &VoiceEditorView::cancel);
    layout->addWidget(m_back, 0, Qt::AlignLeft);

    layout->addSpacing(22);
    m_iconButton = new VoiceIconButton(content);
    // The button toggles: a click while the picker is open closes it, as showIcons() reports
    // whether a picker exists.
    connect(m_iconButton, &QAbstractButton::clicked, this, [this] { setShowIcons(!showIcons()); });
    layout->addWidget(m_iconButton, 0, Qt::AlignLeft);

    layout->addSpacing(18 - 12); // the icon button's square leaves 12 for its badge below
    m_eyebrow = new BrandLabel(eyebrow(m_existing.get(), m_template.get()), 12, BrandFont::semibold, 0,
        Brand::withOpacity(white, 0.8), content);
    layout->addWidget(m_eyebrow);

    // Room for the name's ring under the eyebrow.
    layout->addSpacing(FocusRing::clearance);
    m_nameField
        = new GrowingTextField(kfont(26, BrandFont::heavy, -0.03), white, Brand::withOpacity(white, 0.55), 2, content);
    m_nameField->setPlaceholderText(u"Name your voice"_qs);
    m_nameField->setAccessibleName(u"Name your voice"_qs);
    // The text goes in before textChanged is connected. The other way round, filling the field
    // would run draftChanged, which uses m_identityTile and widgets of the other tiles that have
    // not been made yet.
    m_nameField->setPlainText(m_draft.name);
    connect(m_nameField, &QPlainTextEdit::textChanged, this, [this] {
        // The draft keeps the name as typed, spaces included. Validation and save work on a
        // trimmed copy, and nothing is written back to the field, so the cursor stays where it is.
        m_draft.name = m_nameField->toPlainText();
        draftChanged();
    });
    layout->addWidget(m_nameField);
    FocusRing::surround(m_nameField);

    // Room for the rings of both fields, which never meet.
    layout->addSpacing(2 * FocusRing::clearance);
    m_summaryField
        = new GrowingTextField(kfont(13, BrandFont::regular, 0), white, Brand::withOpacity(white, 0.55), 3, content);
    m_summaryField->setPlaceholderText(u"What is it for? e.g. Emails to clients"_qs);
    m_summaryField->setAccessibleName(u"What is it for?"_qs);
    m_summaryField->setPlainText(m_draft.personaDescription);
    connect(m_summaryField, &QPlainTextEdit::textChanged, this, [this] {
        // The description is no part of previewKey, so typing here does not start a new preview.
        m_draft.personaDescription = m_summaryField->toPlainText();
        draftChanged();
    });
    layout->addWidget(m_summaryField);
    FocusRing::surround(m_summaryField);

    layout->addSpacing(20);
    auto *note = new RoundedBox(Brand::withOpacity(white, 0.1), 14, content);
    auto *noteLayout = column(note, 6, 12);
    auto *noteTitle = new QHBoxLayout;
    noteTitle->setSpacing(6);
    noteTitle->addWidget(SymbolLabel::make(u"sparkles"_qs, 12, white, note));
    noteTitle->addWidget(new BrandLabel(u"Where you'll use it"_qs, 12, BrandFont::bold, 0, white, note));
    noteTitle->addStretch(1);
    noteLayout->addLayout(noteTitle);
    noteLayout->addWidget(wrapping(new BrandLabel(PlatformTexts::Voices::whereYoullUseIt.toString(), 12,
        BrandFont::regular, 0, Brand::withOpacity(white, 0.8), note)));
    layout->addWidget(note);

    layout->addSpacing(12);
    // The stretch pushes the colour row to the bottom of the tile; the spacing before it is the
    // least gap that remains when the tile is short.
    layout->addStretch(1);
    layout->addWidget(
        new BrandLabel(u"Colour"_qs, 12, BrandFont::semibold, 0, Brand::withOpacity(white, 0.85), content));
    layout->addSpacing(8);
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const QString &hex : PersonaColors::all()) {
        auto *swatch = new ColorSwatch(hex, content);
        // The hex is captured by value because the loop's reference ends with each pass. The click
        // only writes the draft; draftChanged then marks the matching swatch and recolours the
        // tile. A draft colour that is not in the list leaves all swatches unselected.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] {
            m_draft.colorHex = hex;
            draftChanged();
        });
        swatches->addWidget(swatch);
        m_swatches.append(swatch);
    }
    swatches->addStretch(1);
    layout->addLayout(swatches);

    // The column already has a margin of surroundReach, so the tile adds only the rest: (22 -
    // surroundReach) + surroundReach gives 22 points from the tile's edge to the content. Change
    // both together.
    m_identityTile = new Tile(Brand::navy, white, 22 - FocusRing::surroundReach,
        TileRing { 220, 34, 0.12, Qt::AlignBottom | Qt::AlignRight, 60 }, content, this);
    m_identityTile->setContentFills(true);
    m_identityTile->setFixedWidth(280);
    return m_identityTile;
}

// Makes a row of chips, one per option, and appends them to `out` in the order of `options`.
// `selection` must outlive the chips, since their click handlers keep a reference to it; both
// callers pass a field of m_draft. draftChanged finds the chip to check by its position in `out`,
// so reordering the options means changing the order used there too.
template <typename T>
QWidget *VoiceEditorView::chips(
    const QString &caption, const QList<std::pair<T, QString>> &options, T &selection, QList<ChoiceChip *> &out)
{
    auto *row = new QWidget;
    auto *flow = new FlowLayout(6, row);
    for (const auto &[value, label] : options) {
        auto *chip = new ChoiceChip(label, row);
        // Both rows have an "Auto": each chip is read with what it chooses.
        chip->setAccessibleName(caption + u": "_qs + label);
        // `value = value` stores a copy of the structured binding in the handler, as `options` is
        // gone by the time of a click. `selection` stays a reference, so the click writes straight
        // into the draft.
        connect(chip, &QAbstractButton::clicked, this, [this, &selection, value = value] {
            selection = value;
            draftChanged();
        });
        flow->addWidget(chip);
        out.append(chip);
    }
    return row;
}

// Builds the scrolling tile with the style controls. The tone, formality, length and clean-up
// controls are also kept in member lists, which draftChanged addresses by index, so the order in
// which they are added here matters.
QWidget *VoiceEditorView::buildStyleTile()
{
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *layout = column(content, 14, 20);
    layout->addWidget(new BrandLabel(u"How it writes"_qs, 18, BrandFont::heavy, -0.02, std::nullopt, content));
    // Puts a caption above `controls` in a box of its own and appends the box to the column. The
    // box becomes the parent of `controls`, so the caller can create them without one.
    const auto section = [&](const QString &caption, QWidget *controls) {
        auto *box = new QWidget(content);
        auto *boxLayout = column(box, 6, 0);
        boxLayout->addWidget(new BrandLabel(caption, 12, BrandFont::semibold, 0, Brand::muted, box));
        controls->setParent(box);
        boxLayout->addWidget(controls);
        layout->addWidget(box);
    };

    auto *toneRow = new QWidget;
    auto *toneFlow = new FlowLayout(6, toneRow);
    for (const ToneRow &row : tones()) {
        auto *chip = new ChoiceChip(row.label, toneRow);
        chip->setToolTip(row.help);
        chip->setAccessibleDescription(row.help);
        // The tone is copied into the handler, so the handler does not depend on the loop
        // variable.
        connect(chip, &QAbstractButton::clicked, this, [this, tone = row.tone] {
            m_draft.tone = tone;
            draftChanged();
        });
        toneFlow->addWidget(chip);
        m_toneChips.append(chip);
    }
    section(u"Tone"_qs, toneRow);
    // These four options stand in the same order as formalityOrder in draftChanged: inherit is 0,
    // informal 1, neutral 2, formal 3. A new option has to be added at the same place in both.
    section(u"Formality"_qs,
        chips<PersonaFormality>(u"Formality"_qs,
            { { PersonaFormality::inherit, VoiceLabels::label(PersonaFormality::inherit) },
                { PersonaFormality::informal, VoiceLabels::label(PersonaFormality::informal) },
                { PersonaFormality::neutral, VoiceLabels::label(PersonaFormality::neutral) },
                { PersonaFormality::formal, VoiceLabels::label(PersonaFormality::formal) } },
            m_draft.formality, m_formalityChips));
    // The order must match allCases<PersonaLength>(), from which draftChanged takes the chip's
    // index.
    section(u"Length"_qs,
        chips<PersonaLength>(u"Length"_qs,
            { { PersonaLength::inherit, VoiceLabels::label(PersonaLength::inherit) },
                { PersonaLength::concise, VoiceLabels::label(PersonaLength::concise) },
                { PersonaLength::standard, VoiceLabels::label(PersonaLength::standard) },
                { PersonaLength::expansive, VoiceLabels::label(PersonaLength::expansive) } },
            m_draft.length, m_lengthChips));

    auto *cleanup = new QWidget;
    auto *cleanupLayout = column(cleanup, 10, 0);
    // Each row names its draft field by a pointer to member, so one handler serves all three.
    // draftChanged sets the rows by number: 0 is filler words, 1 contractions, 2 the emoji.
    const QList<std::tuple<QString, QString, bool PersonaDraft::*>> rows {
        { u"Remove filler words"_qs, u"um, uh, like"_qs, &PersonaDraft::stripFillerWords },
        { u"Expand contractions"_qs, u"I'm becomes I am"_qs, &PersonaDraft::expandContractions },
        { u"Add an emoji"_qs, u"One that fits, at the end"_qs, &PersonaDraft::addEmoji },
    };
    for (const auto &[title, detail, field] : rows) {
        auto *row = new ToggleRow(title, detail, m_draft.*field, cleanup);
        connect(row, &ToggleRow::isOnChanged, this, [this, field = field](bool on) {
            // draftChanged calls setOn on these rows. Should that report back here, the draft
            // already holds the same value and the handler ends, so the two cannot call each other
            // in a loop.
            if (m_draft.*field == on)
                return;
            m_draft.*field = on;
            draftChanged();
        });
        cleanupLayout->addWidget(row);
        m_cleanupRows.append(row);
    }
    section(u"Clean-up"_qs, cleanup);

    auto *box = new RoundedBox(Brand::paper, 16);
    auto *boxLayout = column(box, 0, 6);
    auto *editor = new GrowingTextField(kfont(13, BrandFont::regular, 0), Brand::ink, Brand::subtle, 12, box);
    // The box around the editor has a margin of 6 above and below, so a least height of 64 - 12 =
    // 52 for the field makes the box at least 64 high.
    editor->allowLineBreaks(64 - 12);
    editor->setPlaceholderText(u"e.g. Use British spelling. Never use exclamation marks."_qs);
    editor->setAccessibleName(u"Extra instructions"_qs);
    editor->setPlainText(m_draft.customInstruction);
    // The instructions are part of previewKey, so each change of this text also starts the
    // on-device preview again.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
        m_draft.customInstruction = editor->toPlainText();
        draftChanged();
    });
    boxLayout->addWidget(editor);
    box->ringFocusOf(editor);
    m_instructions = editor;
    section(u"Extra instructions"_qs, box);
    layout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, which lets the chip rows wrap to it
    // instead of being cut off at the side.
    scroll->setWidgetResizable(true);
    ScrollBars::apply(*scroll);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches the content's background fill on, so it has to be switched
    // off after that call for the tile's own background to show through.
    content->setAutoFillBackground(false);
    // The tile itself has no padding: the 20 points are the margin of the content column and
    // scroll along with it, and the scroll area reaches the tile's edges.
    auto *tile = new Tile(Brand::white, Brand::ink, 0, std::nullopt, scroll, this);
    tile->setContentFills(true);
    return tile;
}

// Builds the tile that shows the sample before and after rewriting. The labels start empty or
// blank; updatePreviewTile and draftChanged fill them. updatePreviewTile takes a non-null m_output
// as the sign that this tile exists.
QWidget *VoiceEditorView::buildPreviewTile()
{
    auto *content = new QWidget;
    auto *layout = column(content, 10, 0);

    // Kept as a member because updatePreviewTile appends the badge to this row. The stretch is
    // added first, so the badge ends up at the right edge.
    m_previewHeader = new QHBoxLayout;
    m_previewHeader->addWidget(new BrandLabel(u"Preview"_qs, 18, BrandFont::heavy, -0.02, std::nullopt, content));
    m_previewHeader->addStretch(1);
    layout->addLayout(m_previewHeader);

    layout->addWidget(new MicroLabel(u"You say"_qs, Brand::dim, content));
    // This is the same text that previewRequest sends to be rewritten, so the two halves of the
    // tile always belong together.
    layout->addWidget(wrapping(new BrandLabel(sampleUtterance(), 13, BrandFont::regular, 0, Brand::dim, content)));
    layout->addSpacing(6);
    m_previewName = new MicroLabel(QString(), Brand::dim, content);
    layout->addWidget(m_previewName);
    m_output = wrapping(new BrandLabel(u" "_qs, 20, BrandFont::semibold, -0.01, std::nullopt, content));
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_output);
    layout->addStretch(1);

    m_aiButton = new PillButton(u"Preview with AI"_qs,
        PillButtonStyle { Brand::orange, Brand::white, PillButtonStyle::Size::small, false, true }, content);
    m_aiButton->setSymbol(u"sparkles"_qs);
    connect(m_aiButton, &QAbstractButton::clicked, this, &VoiceEditorView::previewWithAI);
    layout->addWidget(m_aiButton, 0, Qt::AlignLeft);

    auto *note = new RoundedBox(Brand::withOpacity(Brand::white, 0.08), 14, content);
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 12, 12, 12);
    noteRow->setSpacing(8);
    noteRow->addWidget(SymbolLabel::make(u"info.circle"_qs, 12, Brand::peach, note), 0, Qt::AlignTop);
    m_note = wrapping(new BrandLabel(QString(), 12, BrandFont::regular, 0, QColor::fromRgb(0xD6, 0xD1, 0xCA), note));
    noteRow->addWidget(m_note, 1, Qt::AlignTop);
    layout->addWidget(note);

    auto *tile = new Tile(Brand::ink, Brand::white, 20, std::nullopt, content, this);
    tile->setContentFills(true);
    return tile;
}

// Builds the row with the name message on the left and the two buttons on the right. The message
// starts without text; draftChanged sets it, and shows or hides it with the state of the name.
QWidget *VoiceEditorView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *message = new QWidget(footer);
    auto *messageRow = new QHBoxLayout(message);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(4);
    m_validationSymbol = SymbolLabel::make(u"exclamationmark.circle"_qs, 12, Brand::blushInk, message);
    messageRow->addWidget(m_validationSymbol);
    // The symbol and the text share one widget so that the whole message can be hidden at once.
    // The symbol is also switched by itself, as it shows only for a reserved name.
    m_validationRow = message;
    m_validation = new BrandLabel(QString(), 12, BrandFont::semibold, 0, Brand::muted, message);
    messageRow->addWidget(m_validation);
    row->addWidget(message);
    row->addStretch(1);

    m_cancel = new PillButton(u"Cancel"_qs,
        PillButtonStyle { Qt::transparent, Brand::body, PillButtonStyle::Size::regular, false, true }, footer);
    connect(m_cancel, &QAbstractButton::clicked, this, &VoiceEditorView::cancel);
    row->addWidget(m_cancel);
    // Only editing an existing voice says "Save"; a duplicate has m_template but no m_existing, so
    // it is created like a new voice.
    const QString saveLabel = m_existing ? u"Save voice"_qs : u"Create voice"_qs;
    m_save = new PillButton(
        saveLabel, PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true }, footer);
    m_save->setToolTip(PlatformTexts::Voices::saveHelp.toString());
    connect(m_save, &QAbstractButton::clicked, this, &VoiceEditorView::save);
    row->addWidget(m_save);
    return footer;
}
