/*
 * Draws the keys of a shortcut as rounded caps, singly or in a row. A cap derives its font,
 * padding and corners from one size, and measures and paints with the same labelFont(), so the
 * label fits the fixed widget. The row replaces all its caps when the combination changes and
 * takes the joined key names as its accessible name.
 */
#include "Utilities/KeyCap.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {
// Characters as the reader sees them (a symbol with a combining mark counts once).
int perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns -1 once it is past the end, and at once for an empty text, which
    // therefore counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}
} // namespace

KeyCap::KeyCap(const QString &label, Style style, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_style(style)
    , m_size(size)
{
    Accessibility::install();
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal KeyCap::horizontalPadding(const QString &label, qreal size)
{
    // At size 10, a label of one letter gets 8 on each side and one of three letters gets 13.
    return perceivedLength(label) >= 3 ? 1.3 * size : 0.8 * size;
}

QFont KeyCap::labelFont() const
{
    return kfont(m_size, BrandFont::heavy, 0);
}

QSize KeyCap::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(m_label) + 2 * horizontalPadding(m_label, m_size))),
        int(std::ceil(fm.height() + 2 * 0.4 * m_size)));
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor face;
    switch (m_style) {
    case Style::onColor:
        face = Brand::withOpacity(Qt::black, 0.18);
        break;
    case Style::onDark:
        face = Brand::raised;
        break;
    case Style::onLight:
        face = Brand::paper;
        break;
    }
    p.fillPath(ContinuousCorners::roundedRect(r, 0.65 * m_size), face);
    if (m_style == Style::onDark) {
        const qreal inset = 0.5 * m_size;
        // The bar stops half the size short of each side: at size 10, a cap 40 wide has it from 5
        // to 35. The lower bound of 0 keeps a very narrow cap from giving a negative width. Its
        // radius of 2 is cut to 1.5, half the bar's height, so the ends are fully round.
        const QRectF bar(r.left() + inset, r.bottom() - 3, std::max<qreal>(0, r.width() - 2 * inset), 3);
        p.fillPath(ContinuousCorners::roundedRect(bar, 2), Qt::black);
    }
    p.setFont(labelFont());
    p.setPen(m_style == Style::onLight ? Brand::ink : Brand::white);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

KeyCapRow::KeyCapRow(const KeyCombo &combo, KeyCap::Style style, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_size(size)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setCombo() adds the caps to layout(), so the layout has to be in place before this call.
    setCombo(combo);
}

void KeyCapRow::setCombo(const KeyCombo &combo)
{
    // Deleting a widget also takes it out of its layout, so the new caps start from an empty row.
    // Pointers obtained from caps() earlier are dangling after this.
    qDeleteAll(caps());
    for (const QString &part : combo.keycapParts())
        layout()->addWidget(new KeyCap(part, m_style, m_size, this));
    setAccessibleName(combo.keycapParts().join(u'+'));
    updateGeometry();
}

QList<KeyCap *> KeyCapRow::caps() const
{
    return findChildren<KeyCap *>(Qt::FindDirectChildrenOnly);
}
