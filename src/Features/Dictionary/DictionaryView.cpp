/*
 * Builds the dictionary screen: a count tile and an explainer on the left, the searchable grid of
 * words on the right. Search text and sort order go to the DictionaryModel; its contentChanged()
 * and the context's didSave come back to refresh(), which picks the grid, the no-match page or the
 * empty page. That choice rests on m_total, the size of the whole dictionary, so refreshCount()
 * runs before refresh() wherever both are needed. Adding and editing go through one dialog at a
 * time, deleting saves directly, and a failed save updates the model by hand before it is
 * reported.
 */
#include "Features/Dictionary/DictionaryView.h"

#include "Features/Dictionary/DictionaryModel.h"
#include "Features/Dictionary/WordChip.h"
#include "Foundation/PlatformTexts.h"
#include "Models/DictionaryEntry.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/FocusRing.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/TavryImage.h"
#include "Utilities/TextLinkButton.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtMath>

namespace {

const QColor kExplainerText = QColor::fromRgb(0xC9, 0xD4, 0xE8);
const PillButtonStyle kInkPill { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true };

// A word of the "Sounds like" example: text on a rounded card of radius 9, padded 10 across
// and 5 down.
class ExampleWord final : public QWidget
{
public:
    ExampleWord(const QString &text, QFont::Weight weight, const QColor &color, const QColor &fill, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
    {
        // The label is a child and draws its own text, so paintEvent() below only fills the card
        // behind it.
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 5, 10, 5);
        layout->addWidget(new BrandLabel(text, 13, weight, 0, color, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 9), m_fill);
    }

private:
    QColor m_fill;
};

} // namespace

// --- SortButton ---

SortButton::SortButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    // The text is held by QAbstractButton, where sizeHint() and paintEvent() read it back.
    setText(label);
    setCheckable(true);
    // Exclusive among buttons of the same parent, so both sort buttons must be children of one
    // widget. Clicking the checked one leaves it checked.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(kfont(12, BrandFont::bold, 0));
}

QSize SortButton::sizeHint() const
{
    // Widths are rounded up so the text is never cut, then 14 is added on each side and 8 above
    // and below. Text 24.3 wide and 15.2 high gives 53 by 32.
    const QFontMetricsF fm(font());
    return QSize(qCeil(fm.horizontalAdvance(text())) + 28, qCeil(fm.height()) + 16);
}

// QAbstractButton paints nothing of its own, so the capsule, the text and the focus ring are all
// drawn here.
void SortButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    const bool selected = isChecked();
    painter.fillPath(ContinuousCorners::capsule(area), selected ? Brand::ink : Brand::paper);
    painter.setPen(selected ? Brand::white : Brand::ink);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        FocusRing::paintCapsule(painter, area);
}

void SortButton::keyPressEvent(QKeyEvent *event)
{
    // Keys that ReturnKey does not take go on to QAbstractButton, which handles Space and the
    // arrow keys.
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- DictionaryView ---

DictionaryView::DictionaryView(ModelContext &context, SaveFailureReporter reportSaveFailure, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_reportSaveFailure(std::move(reportSaveFailure))
    , m_model(new DictionaryModel(context, this))
{
    // The model is already made in the initialiser list, as makeWordsTile() hands it to the grid.
    setObjectName(u"dictionaryView"_qs);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(18, 0, 18, 18);
    root->setSpacing(12);

    // The left column keeps its width of 280; the words tile has the stretch and takes up all
    // resizing.
    auto *left = new QWidget(this);
    left->setFixedWidth(280);
    auto *leftColumn = FlushLayout::make<QVBoxLayout>(left, 12);
    QWidget *countTile = makeCountTile();
    countTile->setFixedHeight(250);
    leftColumn->addWidget(countTile);
    leftColumn->addWidget(makeExplainerTile(), 1);
    root->addWidget(left);
    root->addWidget(makeWordsTile(), 1);

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    // Anywhere in the window while the screen shows (a hidden screen's shortcut stays quiet).
    shortcut->setContext(Qt::WindowShortcut);
    // Pressing it again while the editor is open does nothing, because openEditor() returns early.
    connect(shortcut, &QShortcut::activated, this, [this] { openEditor(DictionaryEntryEditor::Mode::add()); });

    // Connected only after the tiles are built, since refresh() uses the pages, the search field
    // and the no-match text they create.
    connect(m_model, &DictionaryModel::contentChanged, this, &DictionaryView::refresh);
    m_saved = connect(&m_context, &ModelContext::didSave, this, [this] {
        // The count comes first: refresh() shows the empty page by m_total, and an old total would
        // pick the wrong page after the first word is added or the last one deleted.
        refreshCount();
        refresh();
    });
    // No signal has arrived yet, so the first count and page are set by hand.
    refreshCount();
    refresh();
}

DictionaryView::~DictionaryView()
{
    // Cut while the widgets the handler touches still exist.
    disconnect(m_saved);
    // The editor's failure callback holds this view, so the dialog goes before the view's members
    // do. As a child it would otherwise outlive them until ~QWidget.
    if (m_editor)
        delete m_editor.data();
}

QWidget *DictionaryView::makeCountTile()
{
    auto *content = new QWidget;
    auto *layout = FlushLayout::make<QVBoxLayout>(content, 6);
    layout->addWidget(new TileLabel(tr("Your words"), Brand::white, content));
    // Starts empty; the constructor's refreshCount() puts the number in.
    m_count = new BrandLabel(QString(), 72, BrandFont::heavy, -0.05, Brand::white, content);
    m_count->setObjectName(u"wordCount"_qs);
    layout->addWidget(m_count);
    layout->addWidget(BrandLabel::wrapping(tr("Names, jargon and brand words Tavro should always get right."), 13,
        BrandFont::regular, 0, Brand::white, content));
    layout->addSpacing(10);
    m_add = new PillButton(tr("Add Word"), kInkPill, content);
    m_add->setObjectName(u"addWord"_qs);
    m_add->setSymbol(u"plus"_qs);
    m_add->setToolTip(PlatformTexts::Dictionary::addWordHelp.toString());
    connect(m_add, &PillButton::clicked, this, [this] { openEditor(DictionaryEntryEditor::Mode::add()); });
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    // Takes the spare height of the fixed tile, so the contents stay together at the top.
    layout->addStretch();
    auto *tile = new Tile(Brand::orange, Brand::white, 22, std::nullopt, content, this);
    tile->setContentFills(true);
    return tile;
}

QWidget *DictionaryView::makeExplainerTile()
{
    auto *content = new QWidget;
    auto *layout = FlushLayout::make<QVBoxLayout>(content, 10);
    layout->addWidget(SymbolLabel::make(u"ear"_qs, 24, Brand::skyLight, content), 0, Qt::AlignLeft);
    layout->addWidget(new BrandLabel(tr("Sounds like"), 18, BrandFont::heavy, -0.02, Brand::white, content));
    layout->addWidget(BrandLabel::wrapping(tr("Use Sounds like when Tavro keeps mishearing a word. Whatever you say "
                                              "that sounds like it gets written as your spelling."),
        13, BrandFont::regular, 0, kExplainerText, content));
    // Pushes the example to the bottom of the tile, however tall the window makes it.
    layout->addStretch(1);
    auto *example = new QHBoxLayout;
    example->setSpacing(8);
    example->addWidget(new ExampleWord(
        u"shi vawn"_qs, BrandFont::semibold, kExplainerText, Brand::withOpacity(Brand::white, 0.10), content));
    example->addWidget(SymbolLabel::make(u"arrow.right"_qs, 11, Brand::peach, content));
    example->addWidget(new ExampleWord(u"Siobh\u00e1n"_qs, BrandFont::heavy, Brand::navy, Brand::white, content));
    // Keeps the two cards at their own width on the left instead of spreading them over the row.
    example->addStretch();
    layout->addLayout(example);
    auto *tile = new Tile(Brand::navy, Brand::white, 20, std::nullopt, content, this);
    tile->setContentFills(true);
    return tile;
}

QWidget *DictionaryView::makeWordsTile()
{
    auto *content = new QWidget;
    auto *layout = FlushLayout::make<QVBoxLayout>(content, 14);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_search = new BentoSearchField(tr("Search your words"), 360, true, content);
    header->addWidget(m_search);
    header->addStretch();
    m_alphabetical = new SortButton(u"A\u2013Z"_qs, content);
    m_recent = new SortButton(u"Recent"_qs, content);
    // Matches the order a new model starts in. setChecked() does not emit clicked, so the model is
    // not asked to sort.
    m_alphabetical->setChecked(true);
    header->addWidget(m_alphabetical);
    header->addWidget(m_recent);
    layout->addLayout(header);
    // Uses clicked rather than toggled because setSort() checks the buttons itself, and toggled
    // would call it again.
    connect(m_alphabetical, &SortButton::clicked, this, [this] { setSort(Sort::alphabetical); });
    connect(m_recent, &SortButton::clicked, this, [this] { setSort(Sort::recent); });
    connect(m_search, &BentoSearchField::textChanged, this, [this](const QString &text) {
        // refresh() is called as well because the model stays silent when only the spaces around
        // the search change, while the no-match text quotes the search as typed.
        m_model->setQuery(text);
        refresh();
    });

    // Made before the two message pages, which take it as their parent.
    m_content = new QStackedWidget(content);
    m_grid = new WordGrid(m_content);
    m_grid->setAccessibleName(tr("Your words"));
    m_grid->setModel(m_model);
    connect(m_grid, &WordGrid::editRequested, this, [this](const QModelIndex &index) {
        // The entry is null when its record cannot be read; the editor then stays closed.
        if (auto entry = m_model->entry(index.row()))
            openEditor(DictionaryEntryEditor::Mode::edit(entry));
    });
    connect(m_grid, &WordGrid::deleteRequested, this, [this](const QModelIndex &index) { deleteRow(index.row()); });
    m_empty = makeEmptyState();
    m_noMatchState = makeNoMatchState();
    // The first page added to a QStackedWidget becomes the current one, so the grid shows until
    // refresh() decides otherwise.
    m_content->addWidget(m_grid);
    m_content->addWidget(m_noMatchState);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    auto *tile = new Tile(Brand::white, Brand::ink, 18, std::nullopt, content, this);
    tile->setContentFills(true);
    return tile;
}

QWidget *DictionaryView::makeEmptyState()
{
    auto *state = new QWidget(m_content);
    auto *layout = FlushLayout::make<QVBoxLayout>(state, 12);
    // Equal stretches above and below keep the message in the middle of the tile.
    layout->addStretch(1);
    auto *face = new TavryImage(TavryImage::Style::face, state);
    face->setFixedSize(130, 130);
    layout->addWidget(face, 0, Qt::AlignHCenter);
    layout->addWidget(new BrandLabel(tr("No custom words yet"), 18, BrandFont::heavy, -0.02, std::nullopt, state), 0,
        Qt::AlignHCenter);
    auto *explanation = new BrandLabel(tr("Add names, product terms or acronyms. Tavro uses them as hints\nand always "
                                          "spells them exactly as you saved them."),
        13, BrandFont::regular, 0, Brand::muted, state);
    explanation->setAlignment(Qt::AlignHCenter);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);
    m_addFirst = new PillButton(tr("Add Your First Word"), kInkPill, state);
    m_addFirst->setObjectName(u"addFirstWord"_qs);
    connect(m_addFirst, &PillButton::clicked, this, [this] { openEditor(DictionaryEntryEditor::Mode::add()); });
    layout->addWidget(m_addFirst, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return state;
}

QWidget *DictionaryView::makeNoMatchState()
{
    auto *state = new QWidget(m_content);
    auto *layout = FlushLayout::make<QVBoxLayout>(state, 8);
    layout->addStretch(1);
    // The search as typed may be as long as a dictation: two lines of it at most, the second cut
    // short with an ellipsis, within the tile.
    m_noMatch = new OverlayText(kfont(14, BrandFont::semibold, 0), 0, 2, std::nullopt, state);
    m_noMatch->setObjectName(u"noMatch"_qs);
    m_noMatch->setColor(Brand::muted);
    m_noMatch->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_noMatch);
    m_clearSearch = new TextLinkButton(tr("Clear search"), Brand::orange, state);
    // Clears the field, not the model, so that what is typed and what is searched stay in step;
    // the model follows through textChanged.
    connect(m_clearSearch, &TextLinkButton::clicked, this, [this] { m_search->setText(QString()); });
    layout->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return state;
}

DictionaryView::Content DictionaryView::content() const
{
    // Read from the page on show rather than kept apart, so it cannot disagree with the screen.
    if (m_content->currentWidget() == m_empty)
        return Content::empty;
    return m_content->currentWidget() == m_noMatchState ? Content::noMatch : Content::grid;
}

DictionaryView::Sort DictionaryView::sort() const
{
    return m_model->sort();
}

void DictionaryView::setSort(Sort sort)
{
    // Qt refuses to uncheck the checked button of an exclusive group. Going to Recent, this line
    // has no effect and the next one unchecks A–Z by checking the other; going back, this line
    // does both. The model ignores an order it already has.
    m_alphabetical->setChecked(sort == Sort::alphabetical);
    m_recent->setChecked(sort == Sort::recent);
    m_model->setSort(sort);
}

SortButton *DictionaryView::sortButton(Sort sort) const
{
    return sort == Sort::alphabetical ? m_alphabetical : m_recent;
}

void DictionaryView::refreshCount()
{
    try {
        // Counts the whole dictionary, whatever the search. If neither the store nor a complete
        // index can give a number, the last total stays.
        m_total = m_context.fetchCount<DictionaryEntry>();
    } catch (const StoreError &) {
        // A change the store refused is waiting: count what the grid holds.
        if (m_model->entryCount() >= 0)
            m_total = m_model->entryCount();
    }
    m_count->setText(LocalizedNumber::plain(m_total));
}

void DictionaryView::refresh()
{
    QWidget *shown = m_grid;
    // Tested before the matches, so an empty dictionary shows the invitation to add a word even
    // while a search is typed.
    if (m_total == 0) {
        shown = m_empty;
    } else if (m_model->matchCount() == 0) {
        shown = m_noMatchState;
        m_noMatch->setText(tr("No matches for ") + u'"' + m_model->query() + u'"');
    }
    if (m_content->currentWidget() != shown) {
        // Looked up before the switch, because hiding a page can move the focus. If it was inside
        // the old page, such as on its button, it goes to the search field instead of getting
        // lost.
        const bool hadFocus = m_content->currentWidget() && m_content->currentWidget()->isAncestorOf(focusWidget());
        m_content->setCurrentWidget(shown);
        if (hadFocus)
            m_search->lineEdit()->setFocus();
    }
}

void DictionaryView::openEditor(const DictionaryEntryEditor::Mode &mode)
{
    // One editor at a time: the button, the shortcut and the grid can each ask for one.
    if (m_editor)
        return;
    // existingWords() first reads whatever is left of the index. The callback keeps its own copy
    // of the mode, as open() returns at once and the caller's object is gone before the dialog
    // ends.
    m_editor = new DictionaryEntryEditor(
        m_context, mode, m_model->existingWords(),
        [this, mode](const StoreError &error) {
            // Only an edit has an entry in the grid to move to its new place; the failure is
            // reported for an addition too.
            if (mode.isEdit())
                m_model->noteChanged(mode.entry());
            reportFailure(error);
        },
        this);
    // deleteLater() waits for the event loop, so the dialog is not destroyed inside its own
    // signal.
    connect(m_editor, &QDialog::finished, m_editor, &QObject::deleteLater);
    m_editor->open();
}

void DictionaryView::deleteRow(int row)
{
    const auto entry = m_model->entry(row);
    if (!entry)
        return;
    // Taken before the removal, as forget() needs it if the save fails. When the save succeeds,
    // the grid and the count follow from the context's signals.
    const qint64 storeRow = entry->persistentIdentifier();
    m_context.remove(entry);
    try {
        m_context.save();
    } catch (const StoreError &error) {
        // The deletion stays in the context for its next save; the chip goes all the same.
        m_model->forget(storeRow);
        // Lowered by hand for the case where refreshCount() can get no new number. A total of 1
        // becomes 0 and the empty page can show; it does not go below 0.
        m_total = std::max<qint64>(0, m_total - 1);
        reportFailure(error);
    }
}

void DictionaryView::reportFailure(const StoreError &error)
{
    // The reporter is optional; the screen is brought up to date with or without one.
    if (m_reportSaveFailure)
        m_reportSaveFailure(error);
    refreshCount();
    refresh();
}
