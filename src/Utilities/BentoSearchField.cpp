/*
 * Draws a capsule around a frameless line edit, with a magnifier before it and a clear button
 * after it. The line edit holds the text and the keyboard focus; this widget forwards both and
 * paints the background and focus ring itself. Each text change, typed, set by code or cleared,
 * passes through one handler that updates the clear button and then emits textChanged().
 */
#include "Utilities/BentoSearchField.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/Symbols.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {

// The clear button: the symbol alone, no bezel; Space and Return press it.
class ClearButton final : public QAbstractButton
{
public:
    explicit ClearButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // Tab reaches the button, but a mouse click on it does not take the focus.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(u"Clear search"_qs);
        setToolTip(u"Clear search"_qs);
    }
    // The symbol with room round it for the focus ring.
    QSize sizeHint() const override { return { 14 + 2 * 4, 14 + 2 * 4 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(Symbols::font(13));
        painter.setPen(Brand::dim);
        painter.drawText(rect(), Qt::AlignCenter, QString(Symbols::glyph(u"xmark.circle.fill"_qs)));
        if (hasFocus())
            FocusRing::paintCapsule(painter, QRectF(rect()));
    }
};

} // namespace

BentoSearchField::BentoSearchField(const QString &prompt, qreal width, bool onPaper, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_clear(new ClearButton(this))
    , m_onPaper(onPaper)
{
    QLabel *magnifier = SymbolLabel::make(u"magnifyingglass"_qs, 12, Brand::muted, this);

    m_edit->setFrame(false);
    setPrompt(prompt);
    m_edit->setFont(kfont(12, BrandFont::regular, 0));
    m_edit->setFixedWidth(qRound(width));
    // Turns off the ring macOS would draw round the inner edit, since paintEvent() draws one round
    // the whole capsule.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette editPalette = m_edit->palette();
    editPalette.setColor(QPalette::Base, Qt::transparent);
    editPalette.setColor(QPalette::Text, Brand::ink);
    editPalette.setColor(QPalette::PlaceholderText, Brand::subtle);
    m_edit->setPalette(editPalette);
    // Leaves the edit without a background, border or padding, so the capsule painted behind it
    // shows through and the layout alone sets the spacing.
    m_edit->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; }"_qs);

    m_clear->hide();
    // The clear button keeps its place while hidden, so the capsule never changes width.
    QSizePolicy keepPlace = m_clear->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_clear->setSizePolicy(keepPlace);

    // 12 by 7 round the text; the clear button reaches into the padding with the room its focus
    // ring needs, so its symbol keeps its place.
    auto *layout = new QHBoxLayout(this);
    // On the right, 8 of margin and the 4 of room inside the button put the symbol 12 from the
    // edge, matching the left side.
    layout->setContentsMargins(12, 0, 12 - 4, 0);
    layout->setSpacing(6);
    layout->addWidget(magnifier);
    layout->addWidget(m_edit);
    layout->addWidget(m_clear);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The vertical padding comes from this height, not from the layout's margins: an edit 16 high
    // gives a capsule of 30.
    setFixedHeight(m_edit->sizeHint().height() + 2 * 7);
    // Giving focus to the field puts the cursor in the edit.
    setFocusProxy(m_edit);
    FocusRing::follow(m_edit, this);

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Runs before the signal goes out, so listeners find the button already in its new state.
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // This triggers the handler above, which hides the very button that was pressed; the focus
        // then goes to the edit so typing can continue.
        m_edit->clear();
        m_edit->setFocus(Qt::OtherFocusReason);
    });
}

QString BentoSearchField::text() const
{
    return m_edit->text();
}

void BentoSearchField::setText(const QString &text)
{
    // Emits textChanged() as typing does, but only if the text differs from the current one.
    m_edit->setText(text);
}

void BentoSearchField::setPrompt(const QString &prompt)
{
    m_edit->setPlaceholderText(prompt);
    m_edit->setAccessibleName(prompt);
}

void BentoSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousCorners::capsule(QRectF(rect())), m_onPaper ? Brand::paper : Brand::white);
    if (m_edit->hasFocus())
        FocusRing::paintCapsule(painter, QRectF(rect()));
}
