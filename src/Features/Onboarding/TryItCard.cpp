/*
 * Builds the white try-out card and keeps its placeholder in step with the text box. The
 * constructor puts a status row over a stack in which the box and the placeholder share one grid
 * cell. Edits in the box and setDictating() both end in refreshPlaceholder(), which alone decides
 * whether the placeholder shows. Painting fills the card first and lays the ring over it while the
 * box has the focus.
 */
#include "Features/Onboarding/TryItCard.h"

#include "Features/Onboarding/DictationStatusLine.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ScrollBars.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

std::optional<QString> TryItCard::withDelivered(const QString &box, const QString &delivered)
{
    // The search is for the exact text, case included, anywhere in the box: "Hi there" with
    // "there" delivered gives none, while "Hi" with "there" gives "Hi there".
    if (delivered.isEmpty() || box.contains(delivered))
        return std::nullopt;
    return box.isEmpty() ? delivered : box + u' ' + delivered;
}

TryItCard::TryItCard(const Style &style, DictationStatusLine *status, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
{
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    ink.setColor(QPalette::Text, Brand::ink);
    // The box must not fill its own background, here or in its viewport below, so that the white
    // painted by paintEvent() shows through.
    ink.setColor(QPalette::Base, Qt::transparent);
    setPalette(ink);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.padding);
    column->setSpacing(10);
    m_statusRow = new QHBoxLayout;
    m_statusRow->setSpacing(10);
    // From here the card owns the status line, which is destroyed with it.
    status->setParent(this);
    m_statusRow->addWidget(status, 1);
    column->addLayout(m_statusRow);

    auto *stack = new QWidget(this);
    stack->setFixedHeight(style.boxHeight);
    auto *stackLayout = new QGridLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    m_box = new QPlainTextEdit(stack);
    m_box->setObjectName(QStringLiteral("testBox"));
    // Read by what it is: the placeholder, which stays in the name after something is typed, is
    // what to do with it.
    m_box->setAccessibleName(u"Test box"_qs);
    m_box->setAccessibleDescription(style.placeholder);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setFont(kfont(style.fontSize, BrandFont::semibold, -0.01));
    m_box->setTabChangesFocus(true);
    m_box->viewport()->setAutoFillBackground(false);
    // The text starts where the placeholder is drawn.
    m_box->document()->setDocumentMargin(0);
    m_box->setContentsMargins(5, 1, 0, 0);
    ScrollBars::apply(*m_box);
    stackLayout->addWidget(m_box, 0, 0);
    m_placeholder = new BrandLabel(style.placeholder, style.fontSize, BrandFont::semibold, 0, Brand::dim, stack);
    // The placeholder lies over the box in the same cell; without this, a click on it would not
    // reach the box.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setContentsMargins(5, 1, 0, 0);
    m_placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    stackLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(stack);

    FocusRing::follow(m_box, this);
    connect(m_box, &QPlainTextEdit::textChanged, this, &TryItCard::refreshPlaceholder);
    refreshPlaceholder();
}

void TryItCard::setDictating(bool dictating)
{
    m_dictating = dictating;
    refreshPlaceholder();
}

bool TryItCard::isPlaceholderShown() const
{
    // Asks for the explicit hidden flag, not isVisible(), so the answer also holds before the card
    // itself is on screen.
    return !m_placeholder->isHidden();
}

bool TryItCard::isRinged() const
{
    return m_box->hasFocus();
}

void TryItCard::refreshPlaceholder()
{
    m_placeholder->setVisible(m_box->document()->isEmpty() && !m_dictating);
}

void TryItCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    p.fillPath(ContinuousCorners::roundedRect(card, 20), Brand::white);
    if (isRinged())
        FocusRing::paintRounded(p, card, 20);
}
