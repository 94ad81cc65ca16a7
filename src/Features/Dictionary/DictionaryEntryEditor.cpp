/*
 * Builds the sheet for adding or editing a dictionary entry and writes the result to the model
 * context. Every text change runs refresh, which derives the duplicate message, the explanation
 * and the Save button's state from the fields. Save tests the same condition again, then changes
 * the edited entry or inserts a new one, saves the context and accepts the sheet.
 */
#include "Features/Dictionary/DictionaryEntryEditor.h"

#include "Features/Account/AccountSheet.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContentHeight.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int padding = 24;
constexpr int spacing = 16;

// A single-line field on a white rounded card, padded 14 across and 10 down.
class FieldCard final : public QWidget
{
public:
    FieldCard(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->addWidget(field);
        // Focus given to the card goes on to the field. The paint event also reads this proxy to
        // decide on the ring, so it must be set before the first paint.
        setFocusProxy(field);
        FocusRing::follow(field, this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card(rect());
        painter.fillPath(ContinuousCorners::roundedRect(card, 14), Brand::white);
        if (focusProxy()->hasFocus())
            FocusRing::paintRounded(painter, card, 14);
    }
};

// White space and line breaks off both ends; inner spaces stay.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

// Blank and absent become the same stored value: " koo ber " gives "koo ber", while three spaces
// give no value at all.
std::optional<QString> storedOptional(const QString &text)
{
    const QString value = trimmed(text);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QString DictionaryEntryEditor::Mode::id() const
{
    // The identifier is upper-cased, so an edited entry can never share the lower-case "add".
    return m_entry ? m_entry->id().toString(QUuid::WithoutBraces).toUpper() : u"add"_qs;
}

// The context is kept by reference and must outlive the sheet. The existing words are a snapshot:
// an entry added elsewhere while the sheet is open does not count as a duplicate.
DictionaryEntryEditor::DictionaryEntryEditor(ModelContext &context, const Mode &mode, QSet<QString> existingWords,
    SaveFailureReporter reportSaveFailure, QWidget *parent)
    : Sheet(parent)
    , m_context(context)
    , m_mode(mode)
    , m_existingWords(std::move(existingWords))
    , m_reportSaveFailure(std::move(reportSaveFailure))
{
    const bool editing = m_mode.isEdit();
    setObjectName(u"dictionaryEntryEditor"_qs);
    setWindowTitle(editing ? tr("Edit word") : tr("Add a word"));
    setAccessibleName(windowTitle());
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(padding, padding, padding, padding);
    m_content->setSpacing(spacing);
    // Without a constraint the layout does not force its own minimum size on the sheet, which
    // leaves the sizing to ContentHeight::follow at the end of the constructor.
    m_content->setSizeConstraint(QLayout::SetNoConstraint);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    m_title
        = new BrandLabel(editing ? tr("Edit word") : tr("Add a word"), 24, BrandFont::heavy, -0.03, Brand::ink, this);
    heading->addWidget(m_title);
    heading->addWidget(BrandLabel::wrapping(
        tr("Tavro will spell it exactly as you type it here."), 13, BrandFont::regular, 0, Brand::muted, this));
    m_content->addLayout(heading);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(10);
    m_content->addLayout(fields);
    // Makes one captioned field and appends it to the column, so the order of the calls below is
    // the order on screen. The edit starts as a child of the sheet and moves into its card when
    // the card's layout takes it.
    const auto field = [this, fields](const QString &label, const QString &placeholder) {
        auto *column = new QVBoxLayout;
        column->setSpacing(5);
        auto *caption = new BrandLabel(label, 12, BrandFont::semibold, 0, Brand::muted, this);
        column->addWidget(caption);
        auto *edit = new QLineEdit(this);
        edit->setFrame(false);
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(label);
        edit->setFont(kfont(14, BrandFont::regular, 0));
        QPalette palette = edit->palette();
        // A transparent base lets the white rounded card show through; an opaque one would paint a
        // square-cornered box over it.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Brand::ink);
        palette.setColor(QPalette::PlaceholderText, Brand::dim);
        edit->setPalette(palette);
        caption->setBuddy(edit);
        column->addWidget(new FieldCard(edit, this));
        fields->addLayout(column);
        connect(edit, &QLineEdit::textChanged, this, &DictionaryEntryEditor::refresh);
        return edit;
    };
    m_word = field(tr("Word or phrase"), tr("e.g. Kubernetes"));
    m_pronunciation = field(tr("Sounds like"), tr("Optional, e.g. koo ber net ees"));
    m_notes = field(tr("Notes"), tr("Optional"));

    m_duplicate = new ErrorLine(this);
    m_content->addWidget(m_duplicate);
    m_explanation = BrandLabel::wrapping(tr("Use Sounds like when Tavro keeps mishearing a word. Whatever you say that "
                                            "sounds like it is written as your spelling."),
        12, BrandFont::regular, 0, Brand::muted, this);
    m_content->addWidget(m_explanation);

    auto *buttons = new QHBoxLayout;
    m_cancel = new PillButton(tr("Cancel"),
        PillButtonStyle { Qt::transparent, Brand::body, PillButtonStyle::Size::regular, false, true }, this);
    m_save = new PillButton(editing ? tr("Save") : tr("Add word"),
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true }, this);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    m_content->addLayout(buttons);
    connect(m_cancel, &PillButton::clicked, this, &DictionaryEntryEditor::reject);
    connect(m_save, &PillButton::clicked, this, &DictionaryEntryEditor::save);

    // Setting a text emits textChanged and so runs refresh, which touches the duplicate line, the
    // explanation and the Save button. The fields are therefore filled only after all three exist.
    if (editing) {
        const auto &entry = *m_mode.entry();
        m_word->setText(entry.word());
        m_pronunciation->setText(entry.pronunciation().value_or(QString()));
        m_notes->setText(entry.notes().value_or(QString()));
    }
    // When adding, no text has changed yet, so this call is what first disables Save and hides the
    // duplicate line.
    refresh();
    setInitialFocus(m_word);
    ContentHeight::follow(this, sheetWidth);
}

void DictionaryEntryEditor::keyPressEvent(QKeyEvent *event)
{
    // Return anywhere but on a button (which takes it itself) saves.
    if (ReturnKey::isPlain(event)) {
        // The key is consumed even when save refuses, so a Return on an empty or duplicate word
        // leaves the sheet open and does not reach the base class.
        save();
        return;
    }
    Sheet::keyPressEvent(event);
}

QString DictionaryEntryEditor::trimmedWord() const
{
    return trimmed(m_word->text());
}

bool DictionaryEntryEditor::isDuplicate() const
{
    // Both sides are compared in lower case, as the set holds lower-cased words. Changing
    // "Kubernetes" to "KUBERNETES" yields "kubernetes" twice and is allowed, although the set may
    // contain the entry's own word.
    const QString word = trimmedWord().toLower();
    if (m_mode.isEdit() && word == m_mode.entry()->word().toLower())
        return false; // its own word, in any capitals
    return m_existingWords.contains(word);
}

bool DictionaryEntryEditor::canSave() const
{
    return !trimmedWord().isEmpty() && !isDuplicate();
}

void DictionaryEntryEditor::refresh()
{
    const bool duplicate = isDuplicate();
    // The message and the explanation take turns: exactly one of them is set visible, depending on
    // the duplicate test. An empty word shows the explanation but still keeps Save disabled.
    m_duplicate->setMessage(duplicate
            ? std::optional<QString>(u'"' + trimmedWord() + u'"' + tr(" is already in your dictionary."))
            : std::nullopt);
    m_duplicate->setVisible(duplicate);
    m_explanation->setVisible(!duplicate);
    m_save->setEnabled(canSave());
}

void DictionaryEntryEditor::save()
{
    // Return calls this directly, past the disabled button, so the condition has to be tested here
    // too.
    if (!canSave())
        return;
    const QString word = trimmedWord();
    const auto pronunciation = storedOptional(m_pronunciation->text());
    const auto notes = storedOptional(m_notes->text());
    if (m_mode.isEdit()) {
        // The entry is shared, not copied: whoever else holds it sees the new values at once, even
        // if writing the store fails below.
        DictionaryEntry &entry = *m_mode.entry();
        entry.setWord(word);
        entry.setPronunciation(pronunciation);
        entry.setNotes(notes);
    } else {
        // A new entry gets a fresh identifier and the current time in UTC, so the stored moment
        // does not depend on the local time zone.
        m_context.insert(std::make_shared<DictionaryEntry>(
            QUuid::createUuid(), word, pronunciation, notes, QDateTime::currentDateTimeUtc()));
    }
    // Only StoreError is caught; any other exception would leave before accept and keep the sheet
    // open. The reporter may be empty, and calling an empty std::function throws, hence the test
    // before the call.
    try {
        m_context.save();
    } catch (const StoreError &error) {
        // The sheet closes all the same: left open, a second "Add word" would add the word twice.
        if (m_reportSaveFailure)
            m_reportSaveFailure(error);
    }
    accept();
}
