/*
 * Builds the text labels of the design from one base class that sets font, colour and plain text.
 * Wrapping is left to QLabel, while an eliding label paints itself and shortens its text to the
 * current width at each paint. The subclasses and the page title only choose styles on top of
 * this.
 */
#include "Utilities/BrandLabel.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"

#include <QPainter>
#include <QVBoxLayout>

BrandLabel::BrandLabel(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
    const std::optional<QColor> &color, QWidget *parent)
    : QLabel(text, parent)
{
    // Markup such as "<b>" is shown as typed instead of being interpreted.
    setTextFormat(Qt::PlainText);
    setFont(kfont(size, weight, tracking));
    // With no colour the palette stays untouched and the text colour is inherited from the parent.
    if (color) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, *color);
        setPalette(palette);
    }
}

BrandLabel *BrandLabel::wrapping(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
    const std::optional<QColor> &color, QWidget *parent)
{
    auto *label = new BrandLabel(text, size, weight, tracking, color, parent);
    label->setWordWrap(true);
    return label;
}

BrandLabel *BrandLabel::eliding(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
    const std::optional<QColor> &color, QWidget *parent)
{
    auto *label = new BrandLabel(text, size, weight, tracking, color, parent);
    label->m_elides = true;
    // Works with the zero width from minimumSizeHint(): without both, a layout would not shrink
    // the label below its text and nothing would be elided.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    return label;
}

QString BrandLabel::shownText() const
{
    if (!m_elides)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize BrandLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return m_elides ? QSize(0, hint.height()) : hint;
}

void BrandLabel::paintEvent(QPaintEvent *event)
{
    if (!m_elides) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // An enabled label keeps its active colour even when its window is inactive.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

TileLabel::TileLabel(const QString &text, const QColor &color, QWidget *parent)
    : BrandLabel(text, 13, BrandFont::semibold, 0, color, parent)
{ }

// The text is stored in upper case, so text() returns it that way too.
MicroLabel::MicroLabel(const QString &text, const QColor &color, QWidget *parent)
    : BrandLabel(text.toUpper(), 11, BrandFont::bold, 0, color, parent)
{
    QFont f = font();
    // Set directly because the base class multiplies tracking by size: 0.7 passed there would give
    // 7.7 pixels.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    setFont(f);
}

PageTitle::PageTitle(const QString &title, const std::optional<QString> &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new BrandLabel(title, 44, BrandFont::heavy, -0.04, std::nullopt, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_title, 0, Qt::AlignLeft);
    // Without a subtitle subtitleLabel() stays null, so callers must check it.
    if (subtitle) {
        m_subtitle = new BrandLabel(*subtitle, 13, BrandFont::regular, 0, Brand::muted, this);
        column->addWidget(m_subtitle, 0, Qt::AlignLeft);
    }
}
