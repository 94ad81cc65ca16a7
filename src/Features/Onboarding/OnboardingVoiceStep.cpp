/*
 * Offers the ways dictated text can be written as a two-column grid of cards and hands the picked
 * one to AppState. The model holds no selection of its own: a click or Space calls choose(),
 * AppState's signals come back as a change of SelectedRole, and the list then copies the marked
 * row into its selection model. Voices are read from the model context in pages, starting over
 * from the first page whenever the context saves or is replaced. The delegate both measures and
 * paints a card from the model's roles, so sizeHint() and paint() must keep using the same widths,
 * fonts and gaps.
 */
#include "Features/Onboarding/OnboardingVoiceStep.h"

#include "App/AppState.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Foundation/PlatformTexts.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// --- VoiceChoiceModel ---

QString VoiceChoiceModel::spokenSample()
{
    // Used twice: on the "Word for word" card and, in quotes, under "YOU SAY" at the top of the
    // step, so the two stay the same sentence.
    return QStringLiteral("um so basically we need to push the launch to the twentieth because billing isn't done");
}

// The spoken sample without its "um", with a capital, a full stop and "twentieth" as "20th"; the
// wording is otherwise untouched, in keeping with the promise at the foot of the step.
QString VoiceChoiceModel::tidySample()
{
    return QStringLiteral("So basically we need to push the launch to the 20th because billing isn't done.");
}

const QHash<QString, QString> &VoiceChoiceModel::voiceExamples()
{
    // Built once on the first call and never destroyed, so the reference stays good even during
    // program exit. The keys are matched against a voice's name, letter for letter.
    static const QHash<QString, QString> &examples = *new QHash<QString, QString> {
        { QStringLiteral("Professional"),
            QStringLiteral("So basically we need to push the launch to the 20th because billing is not done.") },
        { QStringLiteral("Casual"),
            QStringLiteral("So basically we need to push the launch to the 20th because billing isn't done.") },
        { QStringLiteral("Executive"),
            QStringLiteral("So basically we need to push the launch to the 20th because billing is not done.") },
        { QStringLiteral("Creative"),
            QStringLiteral("So basically we need to push the launch to the 20th because billing isn't done. ")
                + QString::fromUcs4(U"\U0001F680", 1) },
    };
    return examples;
}

VoiceChoiceModel::VoiceChoiceModel(AppState &appState, QObject *parent)
    : QAbstractListModel(parent)
    , m_appState(appState)
{
    // The model context can be replaced while the step exists, so the store is attached again on
    // each change rather than only here.
    connect(&appState, &AppState::modelContextChanged, this, &VoiceChoiceModel::attachStore);
    // The mark depends on both the output mode and the persona, so a change of either one has to
    // refresh it.
    connect(&appState, &AppState::selectedOutputModeChanged, this, &VoiceChoiceModel::selectionChanged);
    connect(&appState, &AppState::activePersonaChanged, this, &VoiceChoiceModel::selectionChanged);
    attachStore();
}

// Moves the save connection to the current context and rereads the voices. The old connection is
// cut first, or a save in the former context would go on resetting this list. The QPointer reads
// as null if that context is already gone, and with no context the list falls back to the two
// fixed rows.
void VoiceChoiceModel::attachStore()
{
    if (m_context)
        disconnect(m_context, nullptr, this, nullptr);
    m_context = m_appState.modelContext();
    if (m_context)
        connect(m_context, &ModelContext::didSave, this, &VoiceChoiceModel::reload);
    reload();
}

// Starts the list over: pages read by scrolling are dropped and at most the first 60 voices come
// back. With 130 stored voices the model then has 62 rows and a total of 130. All changes stay
// between beginResetModel() and endResetModel(), so no view sees the count and the rows disagree.
void VoiceChoiceModel::reload()
{
    beginResetModel();
    m_voices.clear();
    m_total = m_context ? m_context->fetchCount<Persona>() : 0;
    // The first page at once: the list asks for more only as it scrolls.
    if (m_total > 0)
        m_voices = fetchPage(0);
    endResetModel();
}

// Reads up to pageSize voices from a position in the sort order. The offset is the number of
// voices already held, so every page needs the same sorting to join up with the last. It uses
// m_context unchecked: callers get here only with a total above zero or after canFetchMore(), both
// of which need a context.
QList<std::shared_ptr<Persona>> VoiceChoiceModel::fetchPage(qint64 offset) const
{
    return m_context->fetch<Persona>(FetchDescriptor<Persona> {
        .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) }, .fetchLimit = pageSize, .fetchOffset = offset });
}

int VoiceChoiceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fixedRows + int(m_voices.size());
}

// With 130 voices this holds at 60 and at 120 read, and ends at 130. The fixed rows are not
// counted, since the total covers stored voices only.
bool VoiceChoiceModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_context && m_voices.size() < m_total;
}

void VoiceChoiceModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const QList<std::shared_ptr<Persona>> page = fetchPage(m_voices.size());
    if (page.isEmpty()) {
        // Fewer than counted (removed meanwhile): nothing more to read.
        m_total = m_voices.size();
        // With the total lowered to what is held, canFetchMore() turns false and the view stops
        // asking.
        return;
    }
    const int first = rowCount();
    // The last row is inclusive. After a first page of 60 the list has 62 rows, so a second full
    // page goes in as rows 62 to 121.
    beginInsertRows({}, first, first + int(page.size()) - 1);
    m_voices.append(page);
    endInsertRows();
}

std::shared_ptr<Persona> VoiceChoiceModel::voice(int row) const
{
    // Rows 0 and 1 give -2 and -1 and so no voice; row 2 is the first stored one. A row past what
    // has been read also gives null.
    const int at = row - fixedRows;
    return at >= 0 && at < m_voices.size() ? m_voices.at(at) : nullptr;
}

// Word for word outranks the voice: choosing it leaves the persona in place, so in raw mode the
// persona must not mark a second card. Outside raw mode, no persona means "Just tidy up". Voices
// are compared by id, because the active persona and the one read into a page need not be the same
// object.
bool VoiceChoiceModel::isSelected(int row) const
{
    const bool raw = m_appState.selectedOutputMode() == OutputMode::raw;
    const std::shared_ptr<Persona> active = m_appState.effectivePersona();
    if (row == wordForWordRow)
        return raw;
    if (raw)
        return false;
    if (row == tidyRow)
        return !active;
    const std::shared_ptr<Persona> shown = voice(row);
    return shown && active && shown->id() == active->id();
}

// Gives -1 while the active voice lies on a page not yet read, for example the 70th voice when
// only 60 are held. The list looks again each time rows are inserted, so the mark appears once its
// page arrives.
int VoiceChoiceModel::selectedRow() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (isSelected(row))
            return row;
    }
    return -1;
}

QVariant VoiceChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const std::shared_ptr<Persona> shown = voice(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (row == wordForWordRow)
            return QStringLiteral("Word for word");
        if (row == tidyRow)
            return QStringLiteral("Just tidy up");
        return shown ? shown->name() : QString();
    // The card's sample doubles as its accessible description, so a screen reader gives the same
    // example that is painted.
    case Qt::AccessibleDescriptionRole:
    case SampleRole:
        if (row == wordForWordRow)
            return spokenSample();
        if (row == tidyRow)
            return tidySample();
        if (!shown)
            return QString();
        // A voice named "Casual" gets its ready example; one whose name is not in the table shows
        // its own description instead.
        return voiceExamples().value(shown->name(), shown->personaDescription());
    case SymbolRole:
        if (row == wordForWordRow)
            return QStringLiteral("text.quote");
        if (row == tidyRow)
            return QStringLiteral("text.alignleft");
        return shown ? shown->iconName() : QString();
    case SymbolInkRole:
        return shown ? shown->chipColors().ink : Brand::ink;
    case SymbolBackgroundRole:
        return shown ? shown->chipColors().bg : Brand::paper;
    case SelectedRole:
        return isSelected(row);
    default:
        return {};
    }
}

// A row with neither a fixed choice nor a voice read so far does nothing. The mark is not moved
// here; it follows when AppState reports the change.
void VoiceChoiceModel::choose(int row)
{
    if (row == wordForWordRow) {
        // Stored on every click, even when the mode already is raw; the voice stays.
        if (m_appState.selectedOutputMode() != OutputMode::raw)
            m_appState.setSelectedOutputMode(OutputMode::raw);
        m_appState.updateOutputMode(OutputMode::raw);
    } else if (row == tidyRow) {
        // Null stands for no voice, which is what isSelected() looks for on this row.
        m_appState.chooseVoice(nullptr);
    } else if (const std::shared_ptr<Persona> chosen = voice(row)) {
        m_appState.chooseVoice(chosen);
    }
}

// Reports every row, since the signals do not say which card lost the mark and which gained it.
// Only SelectedRole is named: nothing else on a card depends on the choice. The list's
// syncSelection() also hangs on this signal.
void VoiceChoiceModel::selectionChanged()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { SelectedRole });
}

// --- VoiceCardDelegate ---

namespace {

// Shared by sizeHint() and paint(): a change made in only one of them would cut off the sample or
// leave a gap under it.
constexpr qreal inset = 14;
constexpr qreal tileSide = 28;
constexpr qreal headerGap = 8;
constexpr qreal sampleLineSpacing = 2;

QFont sampleFont()
{
    return kfont(13, BrandFont::regular, 0);
}

// Lays the sample out at `width`; returns its height.
qreal layoutSample(QTextLayout &layout, qreal width)
{
    QTextOption option;
    // Breaks inside a word only when the word alone is wider than the line, so a long word cannot
    // run out of the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + sampleLineSpacing;
    }
    layout.endLayout();
    return y > 0 ? y - sampleLineSpacing : 0;
}

} // namespace

// The view is also the parent, so the delegate goes with it and m_view stays valid for as long as
// the delegate lives.
VoiceCardDelegate::VoiceCardDelegate(QListView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// A viewport 521 wide gives two cells of 260. The floor of 120 keeps a usable text width while the
// view is still tiny: a card of 115, less both insets, leaves 87 for the sample.
int VoiceCardDelegate::cellWidth() const
{
    // Two cells fill the width; the list wraps a cell that reaches its last pixel column, so the
    // two end one pixel short of it.
    return std::max(120, (m_view->viewport()->width() - 1) / 2);
}

int VoiceCardDelegate::cardWidth() const
{
    // Must match cardRect(), which takes half the spacing off one side of each cell: a cell of 260
    // holds a card of 255.
    return cellWidth() - spacing / 2;
}

// An even row is the left column and an odd one the right, which holds because the list flows left
// to right, two to a line. With cells 260 wide, the left card covers 0 to 255 and the right one
// 265 to 520, a gap of 10.
QRectF VoiceCardDelegate::cardRect(const QRect &cell, int row)
{
    // The gap between the columns is shared by the two cells beside it; the gap below a row is
    // the bottom of its cells. The outer edges stay flush with the list.
    const int half = spacing / 2;
    return QRectF(cell).adjusted(row % 2 == 1 ? half : 0, 0, row % 2 == 1 ? 0 : -half, -spacing);
}

// Lays the sample out at the very width paint() draws it in. A sample 52 high needs 14 + 28 + 8 +
// 52 + 14 = 116, so the cell is 126 high; one of 34 needs only 98, is raised to the minimum of 104
// and gets a cell of 114. Rounding up keeps a fraction of a pixel from cutting the last line.
QSize VoiceCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    QTextLayout layout(index.data(VoiceChoiceModel::SampleRole).toString(), sampleFont());
    const qreal sample = layoutSample(layout, cardWidth() - 2 * inset);
    const qreal height = inset + tileSide + headerGap + sample + inset;
    return QSize(cellWidth(), std::max(minimumHeight, int(std::ceil(height))) + spacing);
}

void VoiceCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRect(option.rect, index.row());
    const bool selected = index.data(VoiceChoiceModel::SelectedRole).toBool();
    const bool focused = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    const QPainterPath shape = ContinuousCorners::roundedRect(card, 18);
    painter->fillPath(shape, Brand::white);
    // One outline at a time: the focus ring on the focused card (the check mark still says which
    // card is chosen), else the chosen card's own outline.
    if (selected && !focused) {
        painter->setPen(QPen(Brand::ink, 2.5));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half of 2.5 to keep the stroke
        // inside the card. The radius shrinks by the same 1.25, from 18 to 16.75, and the curves
        // stay parallel.
        painter->drawPath(ContinuousCorners::roundedRect(card.adjusted(1.25, 1.25, -1.25, -1.25), 16.75));
    }

    const QRectF inner = card.adjusted(inset, inset, -inset, -inset);
    const QRectF tile(inner.topLeft(), QSizeF(tileSide, tileSide));
    painter->fillPath(
        ContinuousCorners::roundedRect(tile, 9), index.data(VoiceChoiceModel::SymbolBackgroundRole).value<QColor>());
    painter->setPen(index.data(VoiceChoiceModel::SymbolInkRole).value<QColor>());
    painter->setFont(Symbols::font(15));
    painter->drawText(tile, Qt::AlignCenter, Symbols::glyph(index.data(VoiceChoiceModel::SymbolRole).toString()));

    const qreal markSide = 20;
    const QRectF mark(inner.right() - markSide, tile.center().y() - markSide / 2, markSide, markSide);
    painter->setPen(selected ? Brand::orange : Brand::track);
    painter->setFont(Symbols::font(markSide));
    painter->drawText(mark, Qt::AlignCenter,
        Symbols::glyph(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle")));

    const QFont titleFont = kfont(15, BrandFont::heavy, 0);
    painter->setFont(titleFont);
    painter->setPen(Brand::ink);
    // The title gets what the tile, the mark and a gap beside each leave over: in a card of 255
    // that is 227 - 28 - 20 - 16 = 163. A longer name is elided so it never runs under the mark.
    const QRectF title(
        tile.right() + headerGap, tile.top(), mark.left() - headerGap - tile.right() - headerGap, tileSide);
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));

    QTextLayout sample(index.data(VoiceChoiceModel::SampleRole).toString(), sampleFont());
    layoutSample(sample, inner.width());
    painter->setPen(Brand::body);
    sample.draw(painter, QPointF(inner.left(), tile.bottom() + headerGap));

    // Painted last, so the card's own fill does not cover the ring.
    if (focused)
        FocusRing::paintRounded(*painter, card, 18);
    painter->restore();
}

// --- VoiceCardList ---

VoiceCardList::VoiceCardList(VoiceChoiceModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    // Takes the model over, whatever parent it had, so it lives exactly as long as the list that
    // keeps a plain pointer to it.
    model->setParent(this);
    setObjectName(QStringLiteral("voiceCards"));
    setAccessibleName(QStringLiteral("Voices"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // The gaps are part of the cells, as cardRect() has them. Spacing added by the view would come
    // on top, and two cells would no longer fit side by side.
    setSpacing(0);
    // Cards differ in height with their sample, so each one has to be measured.
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The bar keeps its room even while the cards fit (it draws nothing then), so the cards are
    // laid out in exactly the width they are measured for, and a bar that comes never reflows them.
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setItemDelegate(new VoiceCardDelegate(this));
    // Has to come before syncSelection(), since this call gives the view the selection model it
    // works on.
    setModel(model);
    Accessibility::currentItemOnlyWhileFocused(this);

    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { m_model->choose(index.row()); });
    // Connected after setModel(), so on a reset or an insertion the view's own handlers run first
    // and the mark is then put back on an up-to-date view.
    connect(model, &QAbstractItemModel::dataChanged, this, &VoiceCardList::syncSelection);
    connect(model, &QAbstractItemModel::modelReset, this, &VoiceCardList::syncSelection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &VoiceCardList::syncSelection);
    // The model was filled before these connections existed, so the first mark is set by hand.
    syncSelection();
}

QItemSelectionModel::SelectionFlags VoiceCardList::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // What is selected is the choice in force; moving over the cards only moves the focus.
    return QItemSelectionModel::NoUpdate;
}

// Space is handled here because the base class would go through selectionCommand(), which changes
// nothing. The arrows and all other keys still go to the base class.
void VoiceCardList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        m_model->choose(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Sets the current card before the base class runs, as that would otherwise settle on the first
// card. If the marked voice has not been read yet, selectedRow() is -1 and the focus starts on row
// 0.
void VoiceCardList::focusInEvent(QFocusEvent *event)
{
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(
            m_model->index(std::max(0, m_model->selectedRow())), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
}

void VoiceCardList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The cards are half the width: a new width is a new layout.
    scheduleDelayedItemsLayout();
}

QRect VoiceCardList::visualRect(const QModelIndex &index) const
{
    return isVisible() ? QListView::visualRect(index) : QRect();
}

// Asks for no more than the minimum; the extra height comes from the stretch the step's layout
// gives the list.
QSize VoiceCardList::sizeHint() const
{
    return minimumSizeHint();
}

QSize VoiceCardList::minimumSizeHint() const
{
    // Without a frame this is 104 + 10 = 114, one card of the least height with its gap. Taller
    // cards are reached by scrolling.
    return QSize(QListView::minimumSizeHint().width(),
        VoiceCardDelegate::minimumHeight + VoiceCardDelegate::spacing + 2 * frameWidth());
}

// Selects without touching the current index, so a change of choice does not move the keyboard
// focus. The direct call also bypasses selectionCommand(), which keeps the user's own moves from
// selecting.
void VoiceCardList::syncSelection()
{
    const int row = m_model->selectedRow();
    if (row < 0)
        selectionModel()->clearSelection();
    else
        selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

// --- OnboardingVoiceStep ---

OnboardingVoiceStep::OnboardingVoiceStep(AppState &appState, QWidget *parent)
    : OnboardingPage(parent)
{
    setObjectName(QStringLiteral("voiceStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    tighten(this, column);
    column->addWidget(new OnboardingHeading(
        OnboardingProgressBar::stepLabel(int(OnboardingFlow::Step::voice), OnboardingFlow::totalSteps),
        QStringLiteral("Pick your voice."),
        QStringLiteral("Word for word types exactly what you said, ums and all. The others tidy it up but keep your "
                       "words; a voice only sets small things, like \"is not\" or \"isn't\", or an emoji at the "
                       "end. ")
            + PlatformTexts::Setup::switchVoiceAnyTime.toString(),
        this));

    auto *sample = new QHBoxLayout;
    sample->setSpacing(8);
    auto *label = new BrandLabel(
        QStringLiteral("YOU SAY"), 11, BrandFont::bold, 0, Brand::withOpacity(Brand::white, 0.75), this);
    // Gives assistive technology ordinary case instead of the capitals on screen.
    label->setAccessibleName(QStringLiteral("You say"));
    label->setContentsMargins(0, 2, 0, 0);
    sample->addWidget(label, 0, Qt::AlignTop);
    QFont spoken = kfont(14, BrandFont::medium, 0);
    spoken.setItalic(true);
    auto *said = BrandLabel::wrapping(u'"' + VoiceChoiceModel::spokenSample() + u'"', 14, BrandFont::medium, 0,
        Brand::withOpacity(Brand::white, 0.95), this);
    // Set afterwards because the label is built from a size and weight alone, with no italic.
    said->setFont(spoken);
    sample->addWidget(said, 1, Qt::AlignTop);
    column->addLayout(sample);

    // The model is created without a parent because the list adopts it.
    m_cards = new VoiceCardList(new VoiceChoiceModel(appState), this);
    // The only widget in the column with a stretch: it takes the height the texts leave over and
    // scrolls within it.
    column->addWidget(m_cards, 1);

    column->addWidget(BrandLabel::wrapping(QStringLiteral("Nothing you said is ever reworded."), 12, BrandFont::regular,
        0, Brand::withOpacity(Brand::white, 0.85), this));
}
