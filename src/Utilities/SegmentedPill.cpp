/*
 * Draws a row of equal-width buttons over one capsule background and slides a filled capsule to
 * the chosen one. The pill holds the selection and the capsule's position, while the segments keep
 * no state of their own and ask it for colour, font size and whether they are chosen. A click runs
 * through setSelection, which stores the value, moves the capsule, repaints and then signals.
 * Options and segments share one order, so an index into one list serves for the other. The
 * capsule takes its place from the laid-out segments, so the layout has to run before it is
 * placed.
 */
#include "Utilities/SegmentedPill.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int slideDurationMs = 150;
constexpr int rowPadding = 3;
// Each label keeps this far from its segment's ends, so that the focus ring running round the
// segment's rounded ends never touches it.
constexpr int labelPadding = FocusRing::clearance + 4;
// A label may shrink to this much of its size before it is cut.
constexpr qreal smallestScale = 0.8;
} // namespace

SegmentedPillSegment::SegmentedPillSegment(const QString &label, SegmentedPill *pill)
    : QAbstractButton(pill)
    , m_pill(pill)
{
    Accessibility::install();
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SegmentedPillSegment::isSelected() const
{
    // The check for -1 matters: a segment not yet in the list would otherwise count as chosen
    // whenever the selection matches no option, as both indexes are then -1.
    const int index = m_pill->m_segments.indexOf(const_cast<SegmentedPillSegment *>(this));
    return index >= 0 && index == m_pill->selectedIndex();
}

QFont SegmentedPillSegment::labelFont() const
{
    return kfont(m_pill->isSmall() ? 11 : 12, BrandFont::bold, 0);
}

QFont SegmentedPillSegment::shownFont() const
{
    QFont font = labelFont();
    font.setPixelSize(m_pill->labelPixelSize());
    return font;
}

// Measures with the full-size font, never shownFont(), whose size is itself worked out from this
// result. A label 100 wide with 90 available gives 0.9; with 60 available it gives 0.8, and
// painting cuts the rest.
qreal SegmentedPillSegment::fitScale() const
{
    const qreal natural = QFontMetricsF(labelFont()).horizontalAdvance(text());
    const qreal available = width() - 2 * labelPadding;
    return natural > available && natural > 0 ? std::max(smallestScale, available / natural) : 1.0;
}

QColor SegmentedPillSegment::labelColor() const
{
    if (isSelected())
        return Brand::white;
    return m_pill->isDark() ? Brand::dim : Brand::body;
}

QSize SegmentedPillSegment::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    const qreal padding = m_pill->isSmall() ? 7 : 8;
    return QSize(
        int(std::ceil(fm.horizontalAdvance(text()))) + 2 * labelPadding, int(std::ceil(fm.height() + 2 * padding)));
}

// Only the width shrinks: a label 100 wide asks for 80 plus the padding, while the height stays
// that of the full-size font.
QSize SegmentedPillSegment::minimumSizeHint() const
{
    const QFontMetricsF fm(labelFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) * smallestScale)) + 2 * labelPadding, sizeHint().height());
}

void SegmentedPillSegment::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = shownFont();
    p.setFont(font);
    p.setPen(labelColor());
    const QRect label = rect().adjusted(labelPadding, 0, -labelPadding, 0);
    // Cuts the label only where the shared size still leaves it too wide; the lower bound of 0
    // covers a segment narrower than its padding.
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, std::max(label.width(), 0));
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    if (hasFocus())
        FocusRing::paintCapsule(p, QRectF(rect()));
}

void SegmentedPillSegment::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_pill->focusNeighbour(this, -1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_pill->focusNeighbour(this, +1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key clicks once; its repeats are still consumed here and do not travel on to the
        // parent.
        if (!event->isAutoRepeat())
            click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

bool SegmentedPillSegment::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel, so (0, 0) is checked at (0.5, 0.5). Clicks in the corners
    // outside the rounded ends do not press the segment.
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// Stores the first selection without signalling. The capsule stays hidden until a resize or a
// selection change places it.
SegmentedPill::SegmentedPill(
    const QList<Option> &options, const QVariant &selection, bool dark, bool small, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_selection(selection)
    , m_dark(dark)
    , m_small(small)
    , m_capsuleX(0, this)
    , m_capsuleWidth(0, this)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);
    row->setSpacing(0);
    for (const Option &option : options) {
        auto *segment = new SegmentedPillSegment(option.label, this);
        m_segments << segment;
        row->addWidget(segment, 1, Qt::AlignVCenter);
        const QVariant value = option.value;
        connect(segment, &QAbstractButton::clicked, this, [this, value] { setSelection(value); });
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The segments share the row evenly, so the widest sets the width for all: hints of 40, 60 and 50
// give 3 * 60 + 6 = 186.
QSize SegmentedPill::sizeHint() const
{
    QSize widest;
    for (const SegmentedPillSegment *segment : m_segments)
        widest = widest.expandedTo(segment->sizeHint());
    return { int(m_segments.size()) * widest.width() + 2 * rowPadding, widest.height() + 2 * rowPadding };
}

QSize SegmentedPill::minimumSizeHint() const
{
    QSize widest;
    for (const SegmentedPillSegment *segment : m_segments)
        widest = widest.expandedTo(segment->minimumSizeHint());
    return { int(m_segments.size()) * widest.width() + 2 * rowPadding, widest.height() + 2 * rowPadding };
}

int SegmentedPill::labelPixelSize() const
{
    // One size for every label: the one the longest label needs to fit, at most the full size.
    qreal scale = 1.0;
    for (const SegmentedPillSegment *segment : m_segments)
        scale = std::min(scale, segment->fitScale());
    const int full = QFontInfo(m_segments.isEmpty() ? font() : m_segments.first()->labelFont()).pixelSize();
    // Rounds down so that the label does not outgrow its room: 12 at 0.9 is 10.8, drawn at 10. The
    // size stays at least 1 because QFont rejects a pixel size of 0.
    return std::max(1, int(std::floor(full * scale)));
}

// With duplicate values the first match wins, so clicking a later duplicate puts the capsule on
// the first.
int SegmentedPill::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options.at(i).value == m_selection)
            return i;
    }
    return -1;
}

void SegmentedPill::setSelection(const QVariant &value)
{
    if (value == m_selection)
        return;
    // Stored before placeCapsule(), which looks the index up from it. The signal comes last, so
    // that its receivers find the pill already updated.
    m_selection = value;
    placeCapsule(true);
    for (SegmentedPillSegment *segment : std::as_const(m_segments)) {
        segment->update();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(segment, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    update();
    Q_EMIT selectionChanged(value);
}

QRectF SegmentedPill::selectionCapsule() const
{
    if (!m_capsuleShown)
        return {};
    const int h = m_segments.isEmpty() ? 0 : m_segments.first()->height();
    return QRectF(m_capsuleX.value(), rowPadding, m_capsuleWidth.value(), h);
}

void SegmentedPill::placeCapsule(bool animated)
{
    const int index = selectedIndex();
    if (index < 0) {
        m_capsuleShown = false;
        update();
        return;
    }
    const QRect target = m_segments.at(index)->geometry();
    // Slides only from a capsule already showing; after no choice it appears at its target instead
    // of sliding in from an old position.
    if (animated && m_capsuleShown) {
        m_capsuleX.animateTo(target.x(), slideDurationMs);
        m_capsuleWidth.animateTo(target.width(), slideDurationMs);
    } else {
        m_capsuleX.jumpTo(target.x());
        m_capsuleWidth.jumpTo(target.width());
    }
    m_capsuleShown = true;
    update();
}

// Moves the focus without changing the selection, and stops at the ends: from the last of three, 2
// + 1 = 3 is out of range and nothing happens.
void SegmentedPill::focusNeighbour(SegmentedPillSegment *from, int step)
{
    const int index = m_segments.indexOf(from);
    const int next = index + step;
    if (index < 0 || next < 0 || next >= m_segments.size())
        return;
    m_segments.at(next)->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void SegmentedPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Applies any pending layout first, as placeCapsule() reads the segments' geometry. The
    // capsule then jumps, keeping to its segment while the pill is resized.
    if (layout())
        layout()->activate();
    placeCapsule(false);
}

void SegmentedPill::paintEvent(QPaintEvent *)
{
    // The pill paints before its child segments, so their labels land on top of the capsule.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::capsule(QRectF(rect())), m_dark ? Brand::raised : Brand::paper);
    const QRectF capsule = selectionCapsule();
    if (!capsule.isEmpty())
        p.fillPath(ContinuousCorners::capsule(capsule), m_dark ? Brand::orange : Brand::ink);
}
