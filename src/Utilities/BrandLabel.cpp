#include "Utilities/BrandLabel.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"

#include <QVBoxLayout>

BrandLabel::BrandLabel(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
    const std::optional<QColor> &color, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(kfont(size, weight, tracking));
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

TileLabel::TileLabel(const QString &text, const QColor &color, QWidget *parent)
    : BrandLabel(text, 13, BrandFont::semibold, 0, color, parent)
{ }

MicroLabel::MicroLabel(const QString &text, const QColor &color, QWidget *parent)
    : BrandLabel(text.toUpper(), 11, BrandFont::bold, 0, color, parent)
{
    QFont f = font();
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
    if (subtitle) {
        m_subtitle = new BrandLabel(*subtitle, 13, BrandFont::regular, 0, Brand::muted, this);
        column->addWidget(m_subtitle, 0, Qt::AlignLeft);
    }
}
