/*
 * Builds the voices page and carries out what its parts ask for. A stacked layout holds the
 * gallery and, while one is open, an editor page; the gallery scrolls a word-for-word banner, the
 * tile grid and a create banner. Tile clicks, menu entries and buttons arrive as signals and end
 * in AppState for a choice, in the editor for a change, or in the ModelContext for a save or
 * deletion. Saves reach the grid through its list model, while changes of the active voice or
 * output mode reach it through updateChoice.
 */
#include "Features/Personas/VoicesView.h"

#include "App/AppState.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Features/Personas/VoiceGrid.h"
#include "Features/Personas/VoiceListModel.h"
#include "Features/Personas/VoiceTile.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Models/ModelContext.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusChain.h"
#include "Utilities/MenuStyle.h"
#include "Utilities/PillButton.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Symbols.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The 44-point rounded square a banner's symbol stands in.
class IconSquare final : public QWidget
{
public:
    IconSquare(const QString &symbol, const QColor &fill, const QColor &color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_fill(fill)
        , m_color(color)
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 14), m_fill);
        painter.setFont(Symbols::font(20));
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignCenter, QString(Symbols::glyph(m_symbol)));
    }

private:
    QString m_symbol;
    QColor m_fill;
    QColor m_color;
};

QLabel *symbolLabel(const QString &symbol, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(QString(Symbols::glyph(symbol)), parent);
    label->setFont(Symbols::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAccessibleName(QString());
    return label;
}

// A banner of the gallery: a tile 76 high holding the icon square, a title over a line of text,
// and what stands at its trailing end.
Tile *banner(const QColor &bg, const QColor &fg, IconSquare *icon, const QString &title, const QString &text,
    const QColor &textColor, QWidget *trailing)
{
    // Adding to a layout that already belongs to a widget gives that widget the children, so the
    // icon and the trailing control passed in are owned by content from here on.
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new BrandLabel(title, 16, BrandFont::heavy, 0, fg));
    texts->addWidget(new BrandLabel(text, 13, BrandFont::regular, 0, textColor));
    row->addLayout(texts, 1);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    auto *tile = new Tile(bg, fg, 16, std::nullopt, content);
    tile->setContentFills(true);
    tile->setFixedHeight(76);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return tile;
}

PillButtonStyle paperPill()
{
    return PillButtonStyle { Brand::paper, Brand::ink, PillButtonStyle::Size::regular, false, true };
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString VoicesView::EditorRequest::id() const
{
    // Equal requests give the same text: the kind's prefix and the voice's id in upper case, or
    // "new" alone. Edit and duplicate requests must carry a voice, as it is read without a check.
    switch (kind) {
    case Kind::edit:
        return u"edit-"_qs + uuidText(voice->id());
    case Kind::duplicate:
        return u"dup-"_qs + uuidText(voice->id());
    case Kind::newVoice:
        break;
    }
    return u"new"_qs;
}

VoicesView::VoicesView(
    AppState &appState, AuthClient &auth, UserDefaults &defaults, ModelContext &context, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_auth(auth)
    , m_defaults(defaults)
    , m_context(context)
    , m_clock(clock)
{
    setAccessibleName(u"Voices"_qs);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // updateChoice touches the banners and the grid, so the gallery is built before the signals
    // are connected.
    m_gallery = buildGallery();
    m_stack->addWidget(m_gallery);

    // Which tile shows as active and which banner state shows follow the application at once.
    connect(&m_appState, &AppState::activePersonaChanged, this, &VoicesView::updateChoice);
    connect(&m_appState, &AppState::selectedOutputModeChanged, this, &VoicesView::updateChoice);
    updateChoice();
}

VoicesView::~VoicesView() = default;

VoiceEditorView *VoicesView::editorPage() const
{
    return m_editorPage;
}

ConfirmationDialog *VoicesView::confirmation() const
{
    return m_confirmation;
}

QWidget *VoicesView::buildGallery()
{
    auto *gallery = new QWidget;
    auto *column = new QVBoxLayout(gallery);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 6, 18, 0);
    header->addWidget(
        new PageTitle(u"Voices"_qs, u"Pick how Tavro writes for you. Click a voice to use it."_qs), 0, Qt::AlignBottom);
    header->addStretch(1);
    m_newVoice = new PillButton(u"New Voice"_qs,
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true }, gallery);
    m_newVoice->setSymbol(u"plus"_qs);
    m_newVoice->setToolTip(PlatformTexts::Voices::newVoiceHelp.toString());
    connect(m_newVoice, &QAbstractButton::clicked, this, [this] { openEditor(EditorRequest::newVoice()); });
    header->addWidget(m_newVoice, 0, Qt::AlignBottom);
    column->addLayout(header);

    // The shortcut belongs to the gallery, so it works anywhere in the window but not while the
    // editor page hides the gallery.
    auto *newShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), gallery);
    newShortcut->setContext(Qt::WindowShortcut);
    connect(newShortcut, &QShortcut::activated, this, [this] { openEditor(EditorRequest::newVoice()); });

    m_scroll = new QScrollArea(gallery);
    m_scroll->setAccessibleName(u"Voices"_qs);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    ScrollBars::apply(*m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(body);
    // The tiles keep half their gap inside the grid's own cells, so the grid stands that much
    // closer to the edges and the banners than the 18 and 12 the page keeps.
    const int half = VoiceGridView::gap / 2;
    // With a gap of 12, half is 6: the body keeps 12 at its sides and the grid's cells add 6,
    // which makes 18.
    stack->setContentsMargins(18 - half, 16, 18 - half, 18);
    stack->setSpacing(0);
    // Banners have no gap of their own, so their row adds the half back at both sides.
    const auto addBanner = [stack, half](QWidget *banner) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(half, 0, half, 0);
        row->addWidget(banner);
        stack->addLayout(row);
    };
    m_rawBanner = buildWordForWordBanner();
    addBanner(m_rawBanner);
    stack->addSpacing(12 - half);
    // The model reads its first page while it is constructed, and the grid is built over it, so it
    // comes first.
    m_model = new VoiceListModel(m_context, this);
    // The grid keeps the function and not its answer, so each call sees the choice as it is then.
    m_grid = new VoiceGridView(
        m_model, [this](const Persona &voice) { return isActive(voice); }, body);
    stack->addWidget(m_grid);
    stack->addSpacing(12 - half);
    addBanner(buildCreateBanner());
    stack->addStretch(1);
    m_scroll->setWidget(body);
    // The page's paper shows through: setWidget() gives the body a background of its own.
    body->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_grid, &VoiceGridView::useRequested, this, &VoicesView::useVoice);
    connect(m_grid, &VoiceGridView::editRequested, this, &VoicesView::editVoice);
    connect(
        m_grid, &VoiceGridView::menuRequested, this, [this](const std::shared_ptr<Persona> &voice, const QPoint &at) {
            QMenu *menu = makeMenu(voice, this);
            // popup returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
    connect(m_grid, &VoiceGridView::wantsVisible, this, [this](const QRect &rect) {
        const QPoint topLeft = m_grid->viewport()->mapTo(m_scroll->widget(), rect.topLeft());
        // ensureVisible takes a point and margins, so the centre and half the size stand for the
        // whole rectangle: 200 by 340 at (0, 700) becomes (100, 870) with margins of 100 and 170.
        m_scroll->ensureVisible(
            topLeft.x() + rect.width() / 2, topLeft.y() + rect.height() / 2, rect.width() / 2, rect.height() / 2);
    });
    // Scrolling near the end of the tiles read so far reads the next page.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int gridBottom = m_grid->mapTo(m_scroll->widget(), QPoint(0, m_grid->height())).y();
        // True once no more than one viewport height of the grid is left below the visible part.
        // With a viewport of 600 and a grid ending at 3000, that is from a value of 1800 on, where
        // the visible part ends at 2400.
        if (value + 2 * m_scroll->viewport()->height() >= gridBottom && m_model->hasMore())
            m_model->readMore();
    });
    return gallery;
}

QWidget *VoicesView::buildWordForWordBanner()
{
    // Both states of the banner are built once and share these texts; updateChoice then shows one
    // and hides the other, so no widget is rebuilt on a change.
    const QString title = u"Word for word"_qs;
    const QString text = u"Exactly what you said, ums and all. No clean-up and no AI."_qs;

    auto *inUse = new QWidget;
    auto *inUseRow = new QHBoxLayout(inUse);
    inUseRow->setContentsMargins(0, 0, 0, 0);
    inUseRow->setSpacing(5);
    inUseRow->addWidget(symbolLabel(u"checkmark.circle.fill"_qs, 13, Brand::white, inUse));
    inUseRow->addWidget(new BrandLabel(u"In use"_qs, 13, BrandFont::bold, 0, Brand::white, inUse));
    inUse->setAccessibleName(u"In use"_qs);
    m_rawChosen = banner(Brand::ink, Brand::white, new IconSquare(u"text.quote"_qs, Brand::peach, Brand::ink), title,
        text, Brand::withOpacity(Brand::white, 0.75), inUse);

    m_useRaw = new PillButton(u"Use"_qs, paperPill());
    m_useRaw->setAccessibleName(u"Use Word for word"_qs);
    connect(m_useRaw, &QAbstractButton::clicked, this, &VoicesView::useWordForWord);
    m_rawOffered = banner(Brand::white, Brand::ink, new IconSquare(u"text.quote"_qs, Brand::paper, Brand::ink), title,
        text, Brand::withOpacity(Brand::ink, 0.75), m_useRaw);

    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rawChosen);
    layout->addWidget(m_rawOffered);
    return holder;
}

QWidget *VoicesView::buildCreateBanner()
{
    m_createVoice = new PillButton(u"Create Voice"_qs, paperPill());
    connect(m_createVoice, &QAbstractButton::clicked, this, [this] { openEditor(EditorRequest::newVoice()); });
    return banner(Brand::white, Brand::ink, new IconSquare(u"sparkles"_qs, Brand::paper, Brand::ink),
        u"Want something unique?"_qs,
        u"Create a custom voice to shape how Tavro cleans up and formats your dictation."_qs, Brand::muted,
        m_createVoice);
}

bool VoicesView::wordForWordChosen() const
{
    return m_appState.selectedOutputMode() == OutputMode::raw;
}

bool VoicesView::isActive(const Persona &voice) const
{
    // While word for word is chosen no tile counts as active, whatever effectivePersona gives.
    // Voices are matched by id, so two objects for one voice agree.
    const std::shared_ptr<Persona> active = m_appState.effectivePersona();
    return !wordForWordChosen() && active && active->id() == voice.id();
}

void VoicesView::updateChoice()
{
    const bool raw = wordForWordChosen();
    m_rawChosen->setVisible(raw);
    m_rawOffered->setVisible(!raw);
    // The active voice is not part of the model's data, so no dataChanged comes for it and the
    // repaint is asked for here.
    m_grid->viewport()->update();
}

void VoicesView::useVoice(const std::shared_ptr<Persona> &voice)
{
    if (voice)
        m_appState.chooseVoice(voice);
}

void VoicesView::editVoice(const std::shared_ptr<Persona> &voice)
{
    if (!voice)
        return;
    // A built-in voice is not edited in place: the editor opens on a copy, matching the name
    // VoiceTile::actionName gives this action.
    openEditor(voice->isBuiltIn() ? EditorRequest::duplicate(voice) : EditorRequest::edit(voice));
}

void VoicesView::duplicateVoice(const std::shared_ptr<Persona> &voice)
{
    if (voice)
        openEditor(EditorRequest::duplicate(voice));
}

void VoicesView::useWordForWord()
{
    m_appState.updateOutputMode(OutputMode::raw);
}

// Builds the menu from VoiceTile::menuItems and routes each entry to the method that does the
// work. The voice must not be null, as it is read to decide the entries.
QMenu *VoicesView::makeMenu(const std::shared_ptr<Persona> &voice, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    MenuStyle::apply(*menu);
    for (const VoiceTile::MenuItem &item : VoiceTile::menuItems(*voice)) {
        if (item.separatorBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(item.text);
        // The voice is held by shared pointer, so it stays valid if its row goes while the menu is
        // open. The action is copied because item refers to a list that ends with the loop.
        connect(action, &QAction::triggered, this, [this, voice, what = item.action] {
            switch (what) {
            case VoiceTile::MenuAction::use:
                useVoice(voice);
                break;
            case VoiceTile::MenuAction::edit:
                editVoice(voice);
                break;
            case VoiceTile::MenuAction::duplicate:
                duplicateVoice(voice);
                break;
            case VoiceTile::MenuAction::remove:
                askToDelete(voice);
                break;
            }
        });
    }
    return menu;
}

void VoicesView::openEditor(const EditorRequest &request)
{
    if (m_editorPage) {
        m_stack->removeWidget(m_editorPage);
        m_editorPage->deleteLater();
    }
    m_editor = request;
    // At most one of the two is set; a new voice leaves both null.
    std::shared_ptr<Persona> existing;
    std::shared_ptr<Persona> templateVoice;
    if (request.kind == EditorRequest::Kind::edit)
        existing = request.voice;
    else if (request.kind == EditorRequest::Kind::duplicate)
        templateVoice = request.voice;
    // The request is captured by value, so a save still knows its kind and keeps its voice alive
    // after closeEditor has reset m_editor. Only an edit changes an existing voice; a duplicate is
    // stored as a new one.
    const std::function<void(const PersonaDraft &)> onSave = [this, request](const PersonaDraft &draft) {
        if (request.kind == EditorRequest::Kind::edit)
            apply(draft, *request.voice);
        else
            create(draft);
    };
    m_editorPage = new VoiceEditorView(
        m_appState, m_auth, m_defaults, existing, templateVoice, [this] { closeEditor(); }, onSave, this);
    m_stack->addWidget(m_editorPage);
    m_stack->setCurrentWidget(m_editorPage);
    // The keyboard starts on the page's first control, not on the page.
    if (!FocusChain::focusFirst(m_editorPage))
        m_editorPage->setFocus();
}

void VoicesView::closeEditor()
{
    m_editor.reset();
    m_stack->setCurrentWidget(m_gallery);
    if (m_editorPage) {
        // Called from inside the page (its save or cancel), so it goes once that returns.
        m_stack->removeWidget(m_editorPage);
        m_editorPage->hide();
        m_editorPage->deleteLater();
        m_editorPage = nullptr;
    }
    // The keyboard focus would otherwise be lost with the page it was in.
    m_grid->setFocus();
}

void VoicesView::create(const PersonaDraft &draft)
{
    // One reading of the clock serves both dates, so they are equal in a new voice.
    const QDateTime now = m_clock.now();
    std::shared_ptr<Persona> voice;
    try {
        // nextSortOrder puts the voice 10 past the largest stored order, at the end of the
        // gallery. It reads the store and can throw, so it is called inside the try.
        voice = std::make_shared<Persona>(QUuid::createUuid(), draft.name, draft.personaDescription, draft.iconName,
            draft.colorHex, draft.tone, draft.formality, draft.length, draft.expandContractions, draft.stripFillerWords,
            draft.addEmoji, draft.customInstruction, false, VoiceListModel::nextSortOrder(m_context), now, now,
            std::nullopt);
        m_context.insert(voice);
        m_context.save();
    } catch (const StoreError &error) {
        // The voice stays in the context for the next save; it is not made the active voice,
        // which would store a choice of a voice the store may never hold.
        m_appState.reportSaveFailure(error);
        return;
    }
    m_appState.setActivePersona(voice);
}

void VoicesView::apply(const PersonaDraft &draft, Persona &voice)
{
    // The object is changed in place and its sort order is left alone, so after the save the list
    // model reports a redraw and the tile keeps its place.
    voice.setName(draft.name);
    voice.setPersonaDescription(draft.personaDescription);
    voice.setIconName(draft.iconName);
    voice.setColorHex(draft.colorHex);
    // The three settings are stored as raw values, which the tile decodes again with a fallback.
    voice.setToneRaw(rawValue(draft.tone));
    voice.setFormalityRaw(rawValue(draft.formality));
    voice.setLengthRaw(rawValue(draft.length));
    voice.setExpandContractions(draft.expandContractions);
    voice.setStripFillerWords(draft.stripFillerWords);
    voice.setAddEmoji(draft.addEmoji);
    voice.setCustomInstruction(draft.customInstruction);
    voice.setDateModified(m_clock.now());
    try {
        m_context.save();
    } catch (const StoreError &error) {
        m_appState.reportSaveFailure(error);
    }
}

QString VoicesView::deleteTitle(const Persona *voice)
{
    // A voice named Notes gives Delete "Notes"? and a null voice gives empty quotes.
    return u"Delete \""_qs + (voice ? voice->name() : QString()) + u"\"?"_qs;
}

QString VoicesView::deleteMessage()
{
    return u"Past dictations keep their text. This cannot be undone."_qs;
}

void VoicesView::askToDelete(const std::shared_ptr<Persona> &voice)
{
    // One question at a time: a second request while a dialog is up is ignored, so m_deleting
    // cannot change under it.
    if (!voice || m_confirmation)
        return;
    m_deleting = voice;
    auto *box = new ConfirmationDialog(deleteTitle(voice.get()), deleteMessage(), u"Delete"_qs, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            deleteConfirmed();
        // Cancel, Escape or closing the dialog: nothing is deleted.
        m_deleting.reset();
    });
    m_confirmation = box;
    // open returns at once; the answer comes later through finished, which is why the voice waits
    // in m_deleting.
    box->open();
}

void VoicesView::deleteConfirmed()
{
    const std::shared_ptr<Persona> voice = m_deleting;
    if (!voice)
        return;
    // The choice is moved on before the removal, so that the application is not left with a
    // deleted voice as its active one. The output mode is not looked at, so this also happens
    // while word for word is chosen.
    const std::shared_ptr<Persona> active = m_appState.activePersona();
    if (active && active->id() == voice->id()) {
        std::shared_ptr<Persona> next;
        try {
            next = VoiceListModel::firstBuiltIn(m_context);
        } catch (const StoreError &error) {
            // next stays null, as it does when there is no built-in voice, and the deletion goes
            // on.
            qCWarning(Logger::persistence, "Voices could not be read: %s", qUtf8Printable(error.description()));
        }
        m_appState.setActivePersona(next);
    }
    try {
        m_context.remove(voice);
        // The save is what takes the tile away: the list model drops the row when the context
        // reports it lost.
        m_context.save();
    } catch (const StoreError &error) {
        m_appState.reportSaveFailure(error);
    }
    m_deleting.reset();
}
