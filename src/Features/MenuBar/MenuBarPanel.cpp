/*
 * Builds the tray panel as a fixed-width column of tiles and keeps them in step with the
 * application state. What the user does goes out to the application state or the router, and the
 * signals that come back run small refresh methods, each for its own tile. The voice grid reads
 * its rows from a model that is filled anew from the store, and its selection is set from the
 * model's chosen row. A save, or a change of store, refreshes the grid, the usage figures and the
 * recent rows. When the screen is too low, fitHeight shortens the grid alone.
 */
#include "Features/MenuBar/MenuBarPanel.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/MainWindow/WindowOpener.h"
#include "Foundation/Clock.h"
#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CloudQuota.h"
#include "Services/Auth/AuthClient.h"
#include "Services/TranslationService.h"
#include "Services/TranslationTarget.h"
#include "Services/Usage/UsageStore.h"
#include "Utilities/Accessibility.h"
#include "Utilities/AppGlyph.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/Symbols.h"
#include "Utilities/VoiceStyle.h"
#include "Utilities/WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int padding = 10;
constexpr int gap = 8;
// The width of a tile: the panel less 10 px of padding on each side.
constexpr int innerWidth = MenuBarPanel::panelWidth - 2 * padding;
constexpr int cellHeight = 38;
// Cells repeat every 38 + 8 = 46 px, because each one carries the gap below it. The grid's height
// is counted in these steps.
constexpr int cellPitch = cellHeight + gap;
// A recent row reaches this far into its tile's padding on each side, so that its focus ring
// runs clear of the glyph and the words, which keep their place.
constexpr int recentRowReach = 8;

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousCorners::roundedRect(rect, radius), color);
}

// A button that also acts on Return and Enter, as the shared controls do.
class PanelButton : public QAbstractButton
{
public:
    explicit PanelButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // animateClick shows the button pressed and emits clicked a moment later, so the
            // action does not run inside this key event.
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// The orange start tile: a dark disc with the microphone or stop symbol, the title and the
// status line.
class StartTile final : public PanelButton
{
public:
    using PanelButton::PanelButton;

    void set(bool listening, const QString &status)
    {
        m_listening = listening;
        setText(listening ? u"Stop and insert"_qs : u"Start dictating"_qs);
        m_status = status;
        // The lines must be broken before the height is set below, because sizeHint counts them.
        m_statusLines = wrapped(status);
        // The description and the tooltip carry the whole status, since the painted one may be cut
        // after two lines.
        setAccessibleDescription(status);
        setToolTip(status);
        setFixedHeight(sizeHint().height());
        update();
    }
    QString status() const { return m_status; }
    QStringList statusLines() const { return m_statusLines; }
    QString symbol() const { return m_listening ? u"stop.fill"_qs : u"mic.fill"_qs; }
    QSize sizeHint() const override
    {
        // The disc, or the title over the status when a long status (an error) takes two lines.
        const qreal words = titleHeight() + 1 + std::max<qsizetype>(1, m_statusLines.size()) * statusHeight();
        // The disc's 46 px are the least height, with 16 px above and below. With a 22 px title
        // and 15 px status lines, one line needs 38, so the tile is 46 + 32 = 78 px; two lines
        // need 53, which makes 85.
        return { innerWidth, int(std::ceil(std::max<qreal>(46, words))) + 32 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!isEnabled())
            painter.setOpacity(0.6);
        const QRectF tile = rect();
        fillRounded(painter, tile, 18, Brand::orange);
        const QRectF disc(16, (height() - 46) / 2.0, 46, 46);
        painter.setBrush(Brand::ink);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(disc);
        painter.setFont(Symbols::font(19));
        painter.setPen(Brand::peach);
        painter.drawText(disc, Qt::AlignCenter, QString(Symbols::glyph(symbol())));

        const qreal textX = textLeft;
        const qreal textWidth = width() - textX - 16;
        // Counts at least one line, as sizeHint does, so an empty status leaves the title in the
        // same place as a short one.
        const qsizetype lines = std::max<qsizetype>(1, m_statusLines.size());
        qreal y = (height() - titleHeight() - 1 - lines * statusHeight()) / 2;
        painter.setPen(Brand::white);
        painter.setFont(titleFont());
        painter.drawText(QRectF(textX, y, textWidth, titleHeight()), Qt::AlignLeft | Qt::AlignVCenter, text());
        y += titleHeight() + 1;
        painter.setFont(statusFont());
        // Multiplied rather than set, so that a disabled tile stays dimmed: 0.6 * 0.9 = 0.54.
        painter.setOpacity(painter.opacity() * 0.9);
        for (const QString &line : m_statusLines) {
            painter.drawText(QRectF(textX, y, textWidth, statusHeight()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += statusHeight();
        }
        // Back to full strength, or the focus ring would be drawn as faint as the status.
        painter.setOpacity(1);
        if (hasFocus())
            FocusRing::paintRounded(painter, tile, 18);
    }

private:
    // 16 px of margin, the 46 px disc and a 14 px gap put the words at x = 76.
    static constexpr qreal textLeft = 16 + 46 + 14;
    // Must equal the width paintEvent gives the words. It does while the tile is innerWidth wide,
    // as the constructor fixes it; otherwise lines would be broken for one width and drawn in
    // another.
    static constexpr qreal statusWidth = innerWidth - textLeft - 16;
    static QFont titleFont() { return kfont(17, BrandFont::heavy, -0.02); }
    static QFont statusFont() { return kfont(12, BrandFont::regular, 0); }
    static qreal titleHeight() { return QFontMetricsF(titleFont()).height(); }
    static qreal statusHeight() { return QFontMetricsF(statusFont()).height(); }

    // The status broken into at most two lines at word boundaries, the second cut at the end
    // when even two are not enough.
    static QStringList wrapped(const QString &status)
    {
        QTextLayout layout(status, statusFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what fills the line, so textLength is read only after this.
            line.setLineWidth(statusWidth);
            if (lines.size() == 1) {
                // The second line takes everything that is left, not just what fits, so that the
                // elision can see there is more. A status that needs three lines gives two
                // strings, the second ending in an ellipsis.
                const QString rest = status.mid(line.textStart()).trimmed();
                lines << QFontMetricsF(statusFont()).elidedText(rest, Qt::ElideRight, statusWidth);
                break;
            }
            lines << status.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    bool m_listening = false;
    QString m_status;
    QStringList m_statusLines;
};

// One dictation of the recent tile: its application's glyph, the application's name and the
// words, on one line.
class RecentRow final : public PanelButton
{
public:
    // Everything the row draws is kept in its own members, so the session is needed only during
    // construction.
    RecentRow(const DictationSession &session, QWidget *parent)
        : PanelButton(parent)
        , m_id(session.id())
        , m_app(session.appName().value_or(u"Dictation"_qs))
        , m_words(session.cleanTranscript())
        , m_symbol(AppGlyph::symbol(session.appName(), session.appBundleID()))
        , m_colors(VoiceStyle::chip(session.personaName()))
    {
        // Read as the line shows it: the application's name, then the words on one line.
        setText(m_app + u", "_qs + QString(m_words).replace(u'\n', u' '));
    }
    QUuid id() const { return m_id; }
    // 8 px wider on each side than the tile's 14 px padding would allow. The tile's margins are
    // narrowed to 14 - 8 = 6 px to match, so the two values have to change together.
    QSize sizeHint() const override { return { innerWidth - 28 + 2 * recentRowReach, 26 + 16 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF glyph(recentRowReach, (height() - 26) / 2.0, 26, 26);
        fillRounded(painter, glyph, 8, m_colors.bg);
        QFont symbolFont = Symbols::font(11);
        painter.setFont(symbolFont);
        painter.setPen(m_colors.ink);
        painter.drawText(glyph, Qt::AlignCenter, QString(Symbols::glyph(m_symbol)));

        // The glyph ends at 8 + 26 = 34, so the words start at x = 44 and stop 8 px before the
        // row's right edge.
        const QRectF text(glyph.right() + 10, 0, width() - recentRowReach - glyph.right() - 10, height());
        QFont regular = kfont(12, BrandFont::regular, 0);
        QFont bold = regular;
        bold.setWeight(BrandFont::bold);
        const QFontMetricsF boldMetrics(bold);
        const QString app = boldMetrics.elidedText(m_app, Qt::ElideRight, text.width());
        // Measuring the name together with two spaces gives both the name's width and the gap
        // before the words.
        const qreal appWidth = boldMetrics.horizontalAdvance(app + u"  "_qs);
        painter.setFont(bold);
        painter.setPen(Brand::ink);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, app);
        painter.setFont(regular);
        painter.setPen(Brand::body);
        const QRectF rest = text.adjusted(appWidth, 0, 0, 0);
        QString words = m_words;
        words.replace(u'\n', u' ');
        // A long name can fill the line, and with its two spaces it leaves a negative width for
        // the words, hence the floor of zero.
        painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(regular).elidedText(words, Qt::ElideRight, std::max<qreal>(rest.width(), 0)));
        if (hasFocus())
            FocusRing::paintRounded(painter, QRectF(rect()), 8);
    }

private:
    QUuid m_id;
    QString m_app;
    QString m_words;
    QString m_symbol;
    ChipColors m_colors;
};

// A white rounded tile holding `content` with `inset` around it.
class WhiteTile final : public QWidget
{
public:
    WhiteTile(const QMargins &inset, QWidget *parent)
        : QWidget(parent)
    {
        // The panel's constructor casts layout() back to QVBoxLayout to add rows and set spacing,
        // so the layout has to stay of this type.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(inset);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), 18, Brand::white);
    }
};

// Draws a grid cell: a rounded rectangle with the symbol and the name, 8 px apart; the left
// column leaves half the gap on its right, the right column on its left, and each row the gap
// below.
class CellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Taking the view's grid size lets the cells narrow along with the columns when
        // refreshGridHeight makes room for a scroll bar.
        const auto *view = qobject_cast<const QListView *>(option.widget);
        return view ? view->gridSize() : QSize(innerWidth / 2, cellPitch);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view uses the same painter for the other cells, so the pen and font set here must
        // not leak out.
        painter->save();
        // The grid fills row by row in two columns, so even indexes stand on the left. This holds
        // only while refreshGridHeight keeps exactly two columns.
        const bool left = index.row() % 2 == 0;
        // A 160 by 46 px grid place becomes a 156 by 38 px cell. The left cell gives up 4 px on
        // its right and the right cell 4 px on its left, which together make the 8 px gap.
        const QRectF cell = QRectF(option.rect).adjusted(left ? 0 : gap / 2.0, 0, left ? -gap / 2.0 : 0, -gap);
        fillRounded(*painter, cell, 14, index.data(VoiceGridModel::backgroundRole).value<QColor>());
        const QColor ink = index.data(VoiceGridModel::inkRole).value<QColor>();
        const QFont font = kfont(13, BrandFont::bold, 0);
        painter->setPen(ink);
        // QFontInfo gives the size the name's font really resolves to, so the symbol is drawn at
        // the size of the text beside it.
        painter->setFont(Symbols::font(QFontInfo(font).pixelSize()));
        const QRectF symbol(cell.left() + 12, cell.top(), 16, cell.height());
        painter->drawText(
            symbol, Qt::AlignCenter, QString(Symbols::glyph(index.data(VoiceGridModel::symbolRole).toString())));
        painter->setFont(font);
        const QRectF name(symbol.right() + 8, cell.top(), cell.right() - 12 - symbol.right() - 8, cell.height());
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(index.data().toString(), Qt::ElideRight, name.width()));
        if (option.state.testFlag(QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
            FocusRing::paintRounded(*painter, cell, 14);
        painter->restore();
    }
};

// The grid's view: the selection shows the chosen cell and only the panel sets it, so moving
// the keyboard focus with the arrows does not choose; Space, Return and Enter do.
class GridView final : public QListView
{
public:
    GridView(std::function<void(int)> choose, QWidget *parent)
        : QListView(parent)
        , m_choose(std::move(choose))
    {
        Accessibility::currentItemOnlyWhileFocused(this);
    }

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &, const QEvent *) const override
    {
        // The base class would select on a click or an arrow key. With NoUpdate the selection
        // changes only through direct calls on the selection model, which refreshGridHeight makes.
        return QItemSelectionModel::NoUpdate;
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()) {
            // Handled here and not passed on, so a key press chooses once. The row goes to
            // chooseCell through the callback.
            m_choose(currentIndex().row());
            return;
        }
        // Tab leaves the grid rather than walking its cells.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->ignore();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // The arrows need a cell to start from, so the first focus makes the first cell current.
        // This chooses nothing, because selectionCommand leaves the selection alone.
        if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
            setCurrentIndex(model()->index(0, 0));
        QListView::focusInEvent(event);
    }

private:
    std::function<void(int)> m_choose;
};

QLabel *tileCaption(const QString &text, QWidget *parent)
{
    return new BrandLabel(text, 12, BrandFont::semibold, 0, Brand::muted, parent);
}

} // namespace

// --- VoiceGridModel ---

VoiceGridModel::VoiceGridModel(AppState &appState, QObject *parent)
    : QAbstractListModel(parent)
    , m_appState(appState)
{
    reload();
}

void VoiceGridModel::reload()
{
    // A reset makes attached views drop their selection and current cell, so whoever reloads the
    // model has to call refreshGridHeight afterwards to select the chosen row again.
    beginResetModel();
    // Emptied before the fetch, so that with no store, or a failing one, no voices of an earlier
    // store remain.
    m_voices.clear();
    if (ModelContext *context = m_appState.modelContext()) {
        try {
            m_voices = context->fetch<Persona>(
                FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } });
        } catch (const StoreError &) {
            // Nothing readable: the grid offers "Word for word" alone.
        }
    }
    endResetModel();
}

int VoiceGridModel::rowCount(const QModelIndex &parent) const
{
    // Row 0 is the fixed "Word for word" cell, so three voices give four rows. A valid parent has
    // no rows, as the list is flat.
    return parent.isValid() ? 0 : int(m_voices.size()) + 1;
}

std::shared_ptr<Persona> VoiceGridModel::voice(int row) const
{
    // Row 1 is the first voice. Row 0 and rows outside the list both give null, so a caller that
    // must tell them apart has to look at the row as well.
    return row >= 1 && row <= m_voices.size() ? m_voices.at(row - 1) : nullptr;
}

int VoiceGridModel::chosenRow() const
{
    // Raw output wins over the persona in effect: while it is selected, no voice counts as chosen.
    if (m_appState.selectedOutputMode() == OutputMode::raw)
        return 0;
    const std::shared_ptr<Persona> active = m_appState.effectivePersona();
    for (qsizetype i = 0; active && i < m_voices.size(); ++i)
        if (m_voices.at(i)->id() == active->id())
            return int(i) + 1;
    // No persona in effect, or one that is not in the list: no cell is shown as chosen.
    return -1;
}

void VoiceGridModel::refreshChosen()
{
    // The row chosen before is not remembered, so the whole range is announced. That repaints both
    // the cell that loses the chosen look and the one that gains it.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

QVariant VoiceGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    // Worked out on each call instead of stored, so refreshChosen only has to make the views ask
    // again.
    const bool chosen = row == chosenRow();
    // The range was checked above, so null can only mean row 0 here, and the cases below take it
    // as "Word for word".
    const std::shared_ptr<Persona> persona = voice(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return persona ? persona->name() : u"Word for word"_qs;
    case Qt::ToolTipRole:
        return persona ? u"Use "_qs + persona->name() : u"Types exactly what you said, with no clean-up"_qs;
    case symbolRole:
        return persona ? persona->iconName() : u"text.quote"_qs;
    case backgroundRole:
        if (!persona)
            return chosen ? Brand::ink : Brand::white;
        // A chosen voice shows its accent colour under white ink; the others use their chip's two
        // colours.
        return chosen ? persona->accentColor() : persona->chipColors().bg;
    case inkRole:
        if (!persona)
            return chosen ? Brand::white : Brand::ink;
        return chosen ? Brand::white : persona->chipColors().ink;
    case chosenRole:
        return chosen;
    default:
        return {};
    }
}

// --- MenuBarPanel ---

MenuBarPanel::MenuBarPanel(AppState &appState, AppRouter &router, Clock &clock, std::function<void()> openWindow,
    std::function<void()> quit, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_router(router)
    , m_clock(clock)
    , m_openWindow(std::move(openWindow))
    , m_quitAction(std::move(quit))
{
    setObjectName(u"MenuBarPanel"_qs);
    setAccessibleName(u"Tavro"_qs);
    // Opened as a popup from the tray, it is read as a window of its own.
    Accessibility::readAsWindow(this);
    setFixedWidth(panelWidth);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, Brand::paper);
    setPalette(paper);
    setAutoFillBackground(true);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    // The grid's cells carry the gap below themselves, so the gaps are added one by one.
    m_column->setSpacing(0);
    // The layout holds the panel at its size hint, so the window grows and shrinks by itself when
    // a tile or the cloud row comes or goes.
    m_column->setSizeConstraint(QLayout::SetFixedSize);

    // Start tile
    m_start = new StartTile(this);
    m_start->setFixedWidth(innerWidth);
    // The tile follows the state as it changes, so it reads "Stop and insert" exactly while the
    // state is listening; it is disabled while the words are written.
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_appState.dictationState().is(DictationState::Kind::listening))
            m_appState.stopDictation();
        else
            m_appState.startDictation();
    });
    m_column->addWidget(m_start);
    m_column->addSpacing(gap);

    // Output and voice grid
    m_model = new VoiceGridModel(m_appState, this);
    m_grid = new GridView([this](int row) { chooseCell(row); }, this);
    m_grid->setAccessibleName(u"Voices"_qs);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new CellDelegate(m_grid));
    m_grid->setViewMode(QListView::IconMode);
    // Icon mode is used for its wrapping into columns, but by default it also lets cells be
    // dragged about; Static pins them.
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setUniformItemSizes(true);
    m_grid->setGridSize(QSize(innerWidth / 2, cellPitch));
    m_grid->setSpacing(0);
    m_grid->setFrameShape(QFrame::NoFrame);
    ScrollBars::apply(*m_grid, Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(u"QListView { background: transparent; }"_qs);
    m_grid->setFixedWidth(innerWidth);
    // Mouse clicks arrive through this signal and keys through the callback given to GridView;
    // both end in chooseCell.
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) { chooseCell(index.row()); });
    m_column->addWidget(m_grid);

    // Usage tile
    auto *usage = new WhiteTile(QMargins(14, 14, 14, 14), this);
    usage->setFixedWidth(innerWidth);
    auto *weekRow = new QHBoxLayout;
    weekRow->addWidget(tileCaption(u"This week"_qs, usage));
    weekRow->addStretch();
    m_words = new BrandLabel(QString(), 12, BrandFont::heavy, 0, Brand::ink, usage);
    weekRow->addWidget(m_words);
    static_cast<QVBoxLayout *>(usage->layout())->setSpacing(gap);
    static_cast<QVBoxLayout *>(usage->layout())->addLayout(weekRow);
    // A widget of its own around the caption and the figure lets refreshUsage hide the two
    // together, and a hidden widget takes no room in the layout.
    m_cloudRow = new QWidget(usage);
    auto *cloudRow = new QHBoxLayout(m_cloudRow);
    cloudRow->setContentsMargins(0, 0, 0, 0);
    cloudRow->addWidget(tileCaption(u"Cloud"_qs, m_cloudRow));
    cloudRow->addStretch();
    m_cloud = new BrandLabel(QString(), 12, BrandFont::heavy, 0, Brand::ink, m_cloudRow);
    cloudRow->addWidget(m_cloud);
    usage->layout()->addWidget(m_cloudRow);
    m_column->addWidget(usage);
    m_column->addSpacing(gap);

    // Translate tile
    auto *translate = new WhiteTile(QMargins(12, 12, 12, 12), this);
    static_cast<QVBoxLayout *>(translate->layout())->setSpacing(6);
    translate->layout()->addWidget(tileCaption(u"Translate into"_qs, translate));
    // The choices are read once, when the panel is built. Each target travels as an int inside its
    // option and is cast back when the selection changes.
    QList<SegmentedPill::Option> targets;
    for (TranslationTarget target : TranslationService::offeredBy(m_appState.translator().get()))
        targets.append({ int(target), displayName(target) });
    m_translate = new SegmentedPill(targets, int(m_appState.translationTarget()), false, false, translate);
    translate->layout()->addWidget(m_translate);
    connect(m_translate, &SegmentedPill::selectionChanged, this,
        [this](const QVariant &value) { m_appState.setTranslationTarget(TranslationTarget(value.toInt())); });
    m_column->addWidget(translate, 0, Qt::AlignHCenter);
    m_column->addSpacing(gap);

    // Recent sessions tile
    m_recentTile = new WhiteTile(QMargins(14 - recentRowReach, 4, 14 - recentRowReach, 4), this);
    // The tile's 6 px margin and the row's own 8 px put the glyph 14 px from the tile's edge, in
    // line with the words of the usage tile.
    m_recentTile->setFixedWidth(innerWidth);
    m_recentRows = static_cast<QVBoxLayout *>(m_recentTile->layout());
    m_recentRows->setSpacing(0);
    m_column->addWidget(m_recentTile);
    // Kept as a member because refreshRecent shrinks it to nothing when the tile is hidden;
    // otherwise two gaps would stand one after the other. The layout owns it.
    m_recentGap = new QSpacerItem(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addItem(m_recentGap);

    // Bottom row
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(gap);
    m_open = new PillButton(
        u"Open Tavro"_qs, PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::small, true, true }, this);
    m_settings = new PillButton(
        u"Settings"_qs, PillButtonStyle { Brand::white, Brand::ink, PillButtonStyle::Size::small, false, true }, this);
    m_quit = new PillButton(
        u"Quit"_qs, PillButtonStyle { Brand::white, Brand::ink, PillButtonStyle::Size::small, false, true }, this);
    m_open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bottom->addWidget(m_open, 1);
    bottom->addWidget(m_settings);
    bottom->addWidget(m_quit);
    m_column->addLayout(bottom);
    connect(m_open, &QAbstractButton::clicked, this, [this] { showMainWindow(int(AppRouter::Tab::history)); });
    connect(m_settings, &QAbstractButton::clicked, this, [this] { showMainWindow(int(AppRouter::Tab::settings)); });
    // Called without a test, here and for Ctrl+Q, so the constructor must be given a quit function
    // that is not empty.
    connect(m_quit, &QAbstractButton::clicked, this, [this] { m_quitAction(); });

    // What the panel follows.
    const auto start_ = [this] { refreshStart(); };
    // The status line is made from these three: the dictation state, the hands-free mode and the
    // key combination.
    connect(&m_appState, &AppState::dictationStateChanged, this, start_);
    connect(&m_appState, &AppState::handsFreeModeChanged, this, start_);
    connect(&m_appState.hotkeyManager(), &HotkeyManager::currentComboChanged, this, start_);
    const auto chosen = [this] {
        // The cells are repainted first, then refreshGridHeight moves the selection. The height
        // comes out the same, since the number of rows has not changed.
        m_model->refreshChosen();
        refreshGridHeight();
    };
    connect(&m_appState, &AppState::selectedOutputModeChanged, this, chosen);
    connect(&m_appState, &AppState::activePersonaChanged, this, chosen);
    // The way back from the state to the control, so a target set elsewhere shows here too.
    connect(&m_appState, &AppState::translationTargetChanged, this,
        [this] { m_translate->setSelection(int(m_appState.translationTarget())); });
    connect(&m_appState, &AppState::usageChanged, this, [this] {
        // The usage store may arrive after the panel is built or be replaced later.
        // UniqueConnection keeps a store announced twice from refreshing twice; it works with a
        // member function but not with a lambda, so the slot has to stay one.
        if (UsageStore *store = m_appState.usage())
            connect(store, &UsageStore::quotaChanged, this, &MenuBarPanel::refreshUsage, Qt::UniqueConnection);
        refreshUsage();
    });
    // Covers a store that exists already, which usageChanged will not announce again.
    if (UsageStore *store = m_appState.usage())
        connect(store, &UsageStore::quotaChanged, this, &MenuBarPanel::refreshUsage);
    connect(&m_appState, &AppState::accountStoreChanged, this, &MenuBarPanel::refreshUsage);
    connect(&m_appState, &AppState::modelContextChanged, this, &MenuBarPanel::attachStore);
    // Fills the grid, the usage figures and the recent rows; the start tile does not depend on the
    // store and is filled separately.
    attachStore();
    refreshStart();
}

MenuBarPanel::~MenuBarPanel() = default;

void MenuBarPanel::attachStore()
{
    // Must come before the pointer is replaced. Otherwise saves in the earlier store would go on
    // refreshing the panel, and coming back to that store would connect it a second time.
    if (m_context)
        disconnect(m_context, nullptr, this, nullptr);
    m_context = m_appState.modelContext();
    if (m_context)
        connect(m_context, &ModelContext::didSave, this, [this] {
            // The model goes first, because the grid's height and selection are worked out from
            // its new rows.
            m_model->reload();
            m_grid->selectionModel()->clearSelection();
            refreshGridHeight();
            refreshUsage();
            refreshRecent();
        });
    // Runs without a store as well: the grid then falls back to its one fixed cell and the recent
    // tile hides.
    m_model->reload();
    refreshGridHeight();
    refreshUsage();
    refreshRecent();
}

QString MenuBarPanel::statusLine() const
{
    // Processing and error have their own texts; any other state, listening included, shows the
    // shortcut hint. With hands-free off and a combination shown as "F9", it reads "or hold F9
    // anywhere".
    const DictationState state = m_appState.dictationState();
    if (state.is(DictationState::Kind::processing))
        return u"Writing\u2026"_qs;
    if (state.is(DictationState::Kind::error))
        return state.message();
    const QString combo = m_appState.hotkeyManager().currentCombo().displayString();
    return (m_appState.handsFreeMode() ? u"or press "_qs : u"or hold "_qs) + combo + u" anywhere"_qs;
}

void MenuBarPanel::refreshStart()
{
    const DictationState state = m_appState.dictationState();
    // The cast holds because the constructor puts a StartTile in m_start and nothing here replaces
    // it.
    static_cast<StartTile *>(m_start)->set(state.is(DictationState::Kind::listening), statusLine());
    // Only processing disables the tile. After an error it stays enabled, so a click can start
    // again.
    m_start->setEnabled(!state.is(DictationState::Kind::processing));
}

qint64 MenuBarPanel::wordsThisWeek() const
{
    const AccountStore *store = m_appState.accountStore();
    // With no account store, or no account in it, the count is 0 rather than an error.
    const std::shared_ptr<Account> account = store ? store->account() : nullptr;
    return account ? account->wordsThisWeekShown(m_clock.now()) : 0;
}

void MenuBarPanel::refreshUsage()
{
    m_words->setText(LocalizedNumber::grouped(wordsThisWeek()) + u" words"_qs);
    const UsageStore *usage = m_appState.usage();
    // Empty both when there is no usage store and when the store has no quota; either way the
    // cloud row is hidden and its old text does not matter.
    const std::optional<CloudQuota> quota = usage ? usage->quota() : std::nullopt;
    m_cloudRow->setVisible(quota.has_value());
    if (quota)
        m_cloud->setText(quota->exhausted ? u"Used up for now"_qs : quota->summary());
}

void MenuBarPanel::refreshRecent()
{
    // takeAt only detaches the item, so the row and its layout item are both deleted here.
    // Deleting at once, not later, matters: recentRows searches the tile's children and would
    // otherwise still find the old rows.
    while (QLayoutItem *item = m_recentRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<std::shared_ptr<DictationSession>> newest;
    if (m_context) {
        try {
            // Latest first and at most two, which is the order the rows are added in.
            newest = m_context->fetch<DictationSession>(FetchDescriptor<DictationSession> {
                .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp, SortOrder::reverse) },
                .fetchLimit = 2 });
        } catch (const StoreError &) {
            // Unreadable: shown as none stored.
        }
    }
    for (const std::shared_ptr<DictationSession> &session : newest) {
        auto *row = new RecentRow(*session, m_recentTile);
        m_recentRows->addWidget(row);
        // The handler keeps only the id, so a row does not hold its session alive.
        const QUuid id = session->id();
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // Straight to the session, without going through the tab change or the placement.
            if (m_router.tab() != AppRouter::Tab::history)
                m_router.setTab(AppRouter::Tab::history);
            m_router.setSelectedSessionID(id);
            if (m_openWindow)
                m_openWindow();
            hideIfPopup();
        });
    }
    // The rows come after the translation and before the bottom row from the keyboard too.
    QWidget *previous
        = m_translate->segments().isEmpty() ? static_cast<QWidget *>(m_grid) : m_translate->segments().last();
    // New widgets join the end of the keyboard order, so the chain is rebuilt each time: last
    // translation segment, first row, second row, "Open Tavro". With no segments it starts from
    // the grid, and with no rows it goes straight to the button.
    for (QAbstractButton *row : recentRows()) {
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    QWidget::setTabOrder(previous, m_open);
    m_recentTile->setVisible(!newest.isEmpty());
    m_recentGap->changeSize(0, newest.isEmpty() ? 0 : gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer does not tell its layout that its size changed, so without this the old gap would
    // remain.
    m_column->invalidate();
}

QList<QAbstractButton *> MenuBarPanel::recentRows() const
{
    // Children are found in the order they were created, so the newest session comes first.
    return m_recentTile->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

void MenuBarPanel::refreshGridHeight()
{
    // Rounds up, so that an odd last cell gets a row of its own: four voices and the fixed cell
    // make 5, (5 + 1) / 2 = 3 rows, or 138 px.
    const int rows = (m_model->rowCount() + 1) / 2;
    const int natural = rows * cellPitch;
    // A limit of 0 means that there is none.
    const bool scrolls = m_maxGridHeight > 0 && natural > m_maxGridHeight;
    // Two columns in whatever width the scroll bar leaves.
    m_grid->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? m_grid->verticalScrollBar()->sizeHint().width() : 0;
    // Two columns take at most one pixel less than the free width, so the second one is not pushed
    // to the next row. For a free width of 320, each is 319 / 2 = 159 and both take 318.
    m_grid->setGridSize(QSize((innerWidth - bar - 1) / 2, cellPitch));
    m_grid->setFixedHeight(scrolls ? m_maxGridHeight : natural);
    // Also the one place that selects the chosen cell, which is why callers run this after a
    // reload or a choice even when the height stays the same.
    if (QItemSelectionModel *selection = m_grid->selectionModel()) {
        const int row = m_model->chosenRow();
        if (row >= 0)
            selection->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    }
}

void MenuBarPanel::fitHeight(int height)
{
    // The limit of the last opening is lifted first; otherwise the shortened grid would be
    // measured, and the panel could not grow again on a higher screen.
    m_maxGridHeight = 0;
    refreshGridHeight();
    const int natural = sizeHint().height();
    const int full = m_grid->height();
    if (natural > height)
        m_maxGridHeight = std::max(cellPitch, full - (natural - height));
    // The first call measured the full height; this one applies the new limit, or leaves the full
    // height if none was set.
    refreshGridHeight();
}

void MenuBarPanel::chooseCell(int row)
{
    // voice() gives null for row 0 and for rows outside the list, so row 0 is tested on its own
    // and any other row changes nothing.
    if (const std::shared_ptr<Persona> persona = m_model->voice(row))
        m_appState.chooseVoice(persona);
    else if (row == 0)
        m_appState.updateOutputMode(OutputMode::raw);
    // Puts the selection on the chosen row even when the click picked what was chosen already.
    refreshGridHeight();
}

void MenuBarPanel::showMainWindow(int tab)
{
    m_router.go(AppRouter::Tab(tab));
    if (m_openWindow)
        m_openWindow();
    hideIfPopup();
    // Waits for the next turn of the event loop, after the window has been opened. The timer is
    // tied to the application rather than the panel, so it still fires if the panel is deleted
    // meanwhile.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { WindowPlacement::bringMainWindowToActiveScreen(); });
}

void MenuBarPanel::hideIfPopup()
{
    // A panel placed inside an ordinary window leaves that window open.
    if (window()->windowType() == Qt::Popup)
        window()->hide();
}

void MenuBarPanel::setVisible(bool visible)
{
    // When its last popup closes, the toolkit gives the keyboard back to the window it last knew
    // active, and asks the window manager to bring that window to the front. A window of ours
    // that lost the keyboard just before the panel opened, or while it was open, is still that
    // window: the toolkit sets aside the news while a popup is open. The application in front,
    // into which a dictation is about to paste, would lose the keyboard to it. Forgetting it
    // costs nothing when it is in front after all: the end of the panel's keyboard grab gives
    // it the keyboard again.
    if (!visible && isVisible() && isWindow() && windowType() == Qt::Popup && QApplication::activeWindow())
        QApplication::setActiveWindow(nullptr);
    // Comes last because the popup closes in here; resetting the active window afterwards would be
    // too late.
    QWidget::setVisible(visible);
}

void MenuBarPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This week's count depends on today, so it is decided each time the panel opens.
    refreshUsage();
    // Done at each showing rather than once, because the main window installs its own opener and
    // the latest one is used.
    registerWindowOpener(m_appState, m_router, m_openWindow);
}

void MenuBarPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Reached only when the focused control leaves Escape unused. Unlike hideIfPopup, it
        // closes whatever window holds the panel, popup or not.
        window()->close();
        return;
    }
    // Ctrl+Q from any control of the panel that leaves it unused.
    if (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier) {
        m_quitAction();
        return;
    }
    QWidget::keyPressEvent(event);
}
