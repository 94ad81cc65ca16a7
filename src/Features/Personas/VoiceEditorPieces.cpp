/*
 * Provides the hand-painted buttons and the growing text field of a voice editor. The buttons
 * share one base for focus and the Return key, and they paint from their current state, with the
 * focus ring last so that it lies on top. Their setters store a value, update what assistive
 * technology reads and ask for a repaint where needed. The text field sizes itself: each change of
 * its text or size counts the wrapped lines again and fixes the height to match.
 */
#include "Features/Personas/VoiceEditorPieces.h"

#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/PersonaDraft.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/Color.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

PageButton::PageButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Buttons can be reached both by Tab and by a click, whatever the style's default is.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PageButton::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A Return with modifiers, and any other key such as Space, keeps QAbstractButton's own
    // handling.
    if (!isReturn || event->modifiers() != Qt::NoModifier) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // Holding Return down clicks once; the repeats are consumed without effect.
    if (!event->isAutoRepeat())
        click();
}

// --- GrowingTextField ---

GrowingTextField::GrowingTextField(
    const QFont &font, const QColor &text, const QColor &placeholder, int maxLines, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_maxLines(maxLines)
{
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // sizeHint counts only lines and widget margins, so the document's default margin would make
    // the text taller than the field.
    document()->setDocumentMargin(0);
    QPalette palette = this->palette();
    // With a transparent base and no viewport fill, whatever lies behind the field shows through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, Brand::withOpacity(Brand::white, 0.3));
    palette.setColor(QPalette::HighlightedText, text);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    // Catches typing, pasting and text set by code alike.
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextField::fitHeight);
    fitHeight();
}

int GrowingTextField::lineCount() const
{
    int lines = 0;
    // Counts lines as wrapped, not paragraphs: two paragraphs, one wrapped onto two lines, make 3.
    // A block that is empty or not laid out yet still counts as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    return std::max(1, lines);
}

QSize GrowingTextField::sizeHint() const
{
    // With at most 4 lines, a line height of 17 and no margins, six lines of text give 4 × 17 + 2
    // = 70; a minimum height of 80 would win over that.
    const int lines = std::clamp(lineCount(), 1, m_maxLines);
    const int lineHeight = int(std::ceil(QFontMetricsF(font()).lineSpacing()));
    const QMargins margins = contentsMargins();
    return { 200, std::max(m_minimumHeight, lines * lineHeight + margins.top() + margins.bottom() + 2) };
}

void GrowingTextField::allowLineBreaks(int minimumHeight)
{
    // From here Return starts a new line, and the field keeps at least this height even when
    // empty.
    m_lineBreaks = true;
    m_minimumHeight = minimumHeight;
    setTabChangesFocus(true);
    fitHeight();
}

void GrowingTextField::fitHeight()
{
    setFixedHeight(sizeHint().height());
    // Past the last line it keeps, the field scrolls to the caret.
    ensureCursorVisible();
}

void GrowingTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width can wrap the text differently. Fixing the height causes another resize, but
    // wrapping depends on the width alone, so the second pass finds the same height and the calls
    // end.
    fitHeight();
}

void GrowingTextField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The ignored event goes on to the parent, which can act on it. A field of one paragraph
    // passes on every Return; one with line breaks passes on only those with Control, which is
    // Command on macOS.
    if (isReturn && (!m_lineBreaks || event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- ChoiceChip ---

namespace {
constexpr qreal chipHorizontalPadding = 12;
constexpr qreal chipVerticalPadding = 7;

QFont chipFont()
{
    return kfont(12, BrandFont::bold, 0);
}
} // namespace

ChoiceChip::ChoiceChip(const QString &label, QWidget *parent)
    : PageButton(parent)
{
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    // Chips with the same parent exclude one another like radio buttons, so each group of choices
    // needs a parent of its own.
    setAutoExclusive(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QSize ChoiceChip::sizeHint() const
{
    // Measured with chipFont, as paintEvent draws with it and the widget's own font is not set. A
    // label 40 wide gives a chip 64 wide.
    const QFontMetricsF fm(chipFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 2 * chipHorizontalPadding)),
        int(std::ceil(fm.height() + 2 * chipVerticalPadding)));
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(ContinuousCorners::capsule(r), isChecked() ? Brand::ink : Brand::paper);
    p.setPen(isChecked() ? Brand::white : Brand::body);
    p.setFont(chipFont());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        FocusRing::paintCapsule(p, r);
}

// --- ColorSwatch ---

ColorSwatch::ColorSwatch(const QString &hex, QWidget *parent)
    : PageButton(parent)
    , m_hex(hex)
    , m_color(Color::fromHex(hex).value_or(QColor(Qt::gray)))
{
    setFixedSize(sizeHint());
    // Called even for the initial state because it also sets the accessible name.
    setSelected(false);
}

void ColorSwatch::setSelected(bool selected)
{
    m_selected = selected;
    // The selection is spoken as part of the name, as in "Orange, selected", since it is a flag of
    // this class and not the button's checked state.
    setAccessibleName(PersonaColors::name(m_hex) + (selected ? u", selected"_qs : QString()));
    update();
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(circle);
    // The ring lies inside the circle's edge.
    const qreal ring = m_selected ? 3 : 2;
    p.setPen(QPen(Brand::withOpacity(Brand::white, m_selected ? 1.0 : 0.35), ring));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving in by half its width, 1.5 for the selected ring,
    // puts the ring's outer edge on the circle's.
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    if (hasFocus())
        FocusRing::paintCapsule(p, circle);
}

// --- VoiceIconButton ---

namespace {
constexpr qreal iconSquare = 64;
constexpr qreal iconRadius = 20;
constexpr qreal badgeSize = 16;
constexpr qreal badgeOffset = 4;
} // namespace

VoiceIconButton::VoiceIconButton(QWidget *parent)
    : PageButton(parent)
    , m_tile(Brand::navy)
{
    setToolTip(u"Change icon"_qs);
    setAccessibleName(u"Change icon"_qs);
    setFixedSize(sizeHint());
}

void VoiceIconButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // The name stays "Change icon", the action; the description tells which icon is set now.
    setAccessibleDescription(IconPickerView::iconName(symbol));
    update();
}

void VoiceIconButton::setTileColor(const QColor &color)
{
    // This button does not fill its square with the colour; it only tints the pencil in the badge.
    m_tile = color;
    update();
}

void VoiceIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Placed at the top left instead of centred, because the badge sticks out to the right and
    // below: it spans 60 to 76 on both axes, and the widget must reach 76 to show it whole.
    const QRectF square(0, 0, iconSquare, iconSquare);
    const QPainterPath shape = ContinuousCorners::roundedRect(square, iconRadius);
    p.fillPath(shape, Brand::withOpacity(Brand::white, 0.18));
    p.setPen(Brand::white);
    p.setFont(Symbols::font(28));
    p.drawText(square, Qt::AlignCenter, Symbols::glyph(m_symbol));
    // The pencil badge on the bottom trailing corner, moved out by 4 points each way.
    const QRectF badge(square.right() - badgeSize / 2 + badgeOffset, square.bottom() - badgeSize / 2 + badgeOffset,
        badgeSize, badgeSize);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::white);
    p.drawEllipse(badge);
    p.setPen(m_tile);
    p.setFont(Symbols::font(10));
    p.drawText(badge, Qt::AlignCenter, Symbols::glyph(u"pencil.circle.fill"_qs));
    if (hasFocus())
        FocusRing::paintRounded(p, square, iconRadius);
}

// --- PlainSymbolButton ---

namespace {
constexpr qreal symbolGap = 6;
}

PlainSymbolButton::PlainSymbolButton(
    const QString &symbol, const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : PageButton(parent)
    , m_symbol(symbol)
    , m_font(font)
    , m_color(color)
{
    setText(text);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainSymbolButton::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    // The font must be sized in pixels, since pixelSize() returns -1 for one set in points.
    // paintEvent measures the symbol the same way, so the two must change together.
    const qreal symbol = QFontMetricsF(Symbols::font(m_font.pixelSize())).horizontalAdvance(Symbols::glyph(m_symbol));
    // Room round the symbol and the text for the focus ring.
    return QSize(int(std::ceil(symbol + symbolGap + fm.horizontalAdvance(text()))) + 2 * FocusRing::clearance,
        int(std::ceil(fm.height())) + 2 * FocusRing::clearance);
}

void PlainSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_color);
    const QFont symbolFont = Symbols::font(m_font.pixelSize());
    const qreal symbol = QFontMetricsF(symbolFont).horizontalAdvance(Symbols::glyph(m_symbol));
    const qreal textHeight = QFontMetricsF(m_font).height();
    // Starts after the clearance that sizeHint added, which leaves the ring room to the left.
    const qreal x = FocusRing::clearance;
    const qreal y = (height() - textHeight) / 2;
    p.setFont(symbolFont);
    p.drawText(QRectF(x, y, symbol, textHeight), Qt::AlignCenter, Symbols::glyph(m_symbol));
    p.setFont(m_font);
    // The box is wider than the space left, so a rounding difference cannot squeeze the text; left
    // alignment keeps it next to the symbol.
    p.drawText(QRectF(x + symbol + symbolGap, y, width(), textHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus())
        FocusRing::paintCapsule(p, QRectF(rect()));
}
