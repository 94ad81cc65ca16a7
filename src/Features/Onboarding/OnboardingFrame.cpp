/*
 * Paints the rail that lists the setup's steps and builds the stage that shows one page at a time.
 * A step number enters the rail through OnboardingStepList::setCurrentStep, which gives the rows
 * their states and passes the number on to the progress bar. On the stage, the height decides a
 * compact flag that travels from OnboardingStage to its pages, from a page to its headings, and by
 * compactChanged to the layouts given to tighten. A change of page grabs the old picture before it
 * switches, so that the fade has something to blend from.
 */
#include "Features/Onboarding/OnboardingFrame.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Models/LocalizedNumber.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/OverlayText.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Symbols.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {
// sizeHint and paintEvent share the indicator, the spacing and the horizontal inset, so a change
// here moves the painted parts and the room asked for together.
constexpr qreal rowIndicator = 18;
constexpr qreal rowSpacing = 10;
constexpr qreal rowInsetX = 12;
constexpr qreal rowInsetY = 10;
constexpr qreal rowRadius = 14;
} // namespace

// --- OnboardingStepRow ---

OnboardingStepRow::OnboardingStepRow(int number, const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_number(number)
    , m_name(name)
{
    // Before anything that may make assistive technology read the row.
    Accessibility::setSelectable(this, QAccessible::ListItem, false);
    setAccessibleName(name);
    // The height stays at sizeHint's, so spare height in the rail goes to the stretch under the
    // rows and not to the rows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OnboardingStepRow::setState(State state)
{
    // A new row is upcoming and was announced as unselected by the constructor, so returning early
    // on a first call with that state leaves nothing out of date.
    if (state == m_state)
        return;
    m_state = state;
    // A done row counts as unselected, just like an upcoming one; the difference between them is
    // painted but not put into this flag.
    Accessibility::setSelectable(this, QAccessible::ListItem, state == State::current);
    update();
}

QColor OnboardingStepRow::foreground() const
{
    switch (m_state) {
    case State::current:
        return Brand::white;
    case State::done:
        return Brand::mintInk;
    case State::upcoming:
        break;
    }
    return Brand::subtle;
}

QColor OnboardingStepRow::background() const
{
    switch (m_state) {
    case State::current:
        return Brand::ink;
    case State::done:
        return Brand::mint;
    case State::upcoming:
        break;
    }
    return Qt::transparent;
}

// With a name 17 high, the 18 of the indicator wins and the row is 18 + 2 * 10 = 38 high. The
// width is 12 + 18 + 10 + 12 = 52 plus the name's advance. Both are rounded up, since rounding
// down could cut the last pixel of the text.
QSize OnboardingStepRow::sizeHint() const
{
    const QFontMetricsF name(kfont(14, BrandFont::bold, 0));
    const qreal height = std::max(rowIndicator, name.height()) + 2 * rowInsetY;
    const qreal width = 2 * rowInsetX + rowIndicator + rowSpacing + name.horizontalAdvance(m_name);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void OnboardingStepRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    if (m_state != State::upcoming)
        p.fillPath(ContinuousCorners::roundedRect(bounds, rowRadius), background());

    // Centred vertically: in a row 38 high the indicator's top is at (38 - 18) / 2 = 10.
    const QRectF indicator(rowInsetX, (bounds.height() - rowIndicator) / 2, rowIndicator, rowIndicator);
    switch (m_state) {
    case State::done:
        p.setPen(foreground());
        p.setFont(Symbols::font(rowIndicator));
        p.drawText(indicator, Qt::AlignCenter, Symbols::glyph(QStringLiteral("checkmark.circle.fill")));
        break;
    case State::current:
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::orange);
        p.drawEllipse(indicator);
        // The circle was drawn without a pen, so one has to be set again or the number would not
        // show.
        p.setPen(Brand::white);
        p.setFont(kfont(10, BrandFont::bold, 0));
        p.drawText(indicator, Qt::AlignCenter, LocalizedNumber::grouped(m_number));
        break;
    case State::upcoming:
        p.setPen(QPen(Brand::track, 2));
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to either side of its path; the inset of 1 keeps the ring within
        // the same 18 px square as the other two indicators.
        p.drawEllipse(indicator.adjusted(1, 1, -1, -1));
        break;
    }

    p.setPen(foreground());
    p.setFont(kfont(14, BrandFont::bold, 0));
    // The name starts at 12 + 18 + 10 = 40. In a row 200 wide that leaves 200 - 40 - 12 = 148 for
    // it.
    const qreal textLeft = indicator.right() + rowSpacing;
    p.drawText(QRectF(textLeft, 0, bounds.width() - textLeft - rowInsetX, bounds.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_name);
}

// --- OnboardingProgressBar ---

OnboardingProgressBar::OnboardingProgressBar(int totalSteps, QWidget *parent)
    : QWidget(parent)
    , m_total(totalSteps)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(8);
    // Also gives the bar its accessible name, which it would otherwise lack until the first change
    // of step.
    setCurrentStep(0);
}

QString OnboardingProgressBar::stepLabel(int step, int totalSteps)
{
    return tr("Step %1 of %2").arg(LocalizedNumber::grouped(step + 1), LocalizedNumber::grouped(totalSteps));
}

void OnboardingProgressBar::setCurrentStep(int step)
{
    m_step = step;
    setAccessibleName(stepLabel(step, m_total));
    update();
}

qreal OnboardingProgressBar::fraction() const
{
    // Counts the step shown as reached: raw step 0 of 6 fills 1/6, step 2 fills half and step 5
    // fills all. The conversion to qreal comes before the division, which would otherwise drop the
    // fraction. The clamp keeps the filled part inside the bar for a step out of range.
    return std::clamp(qreal(m_step + 1) / m_total, 0.0, 1.0);
}

void OnboardingProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    p.fillPath(ContinuousCorners::capsule(bounds), Brand::paper);
    const QRectF filled(bounds.left(), bounds.top(), bounds.width() * fraction(), bounds.height());
    if (filled.width() > 0)
        p.fillPath(ContinuousCorners::capsule(filled), Brand::orange);
}

// --- OnboardingStepList ---

OnboardingStepList::OnboardingStepList(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *caption = new TileLabel(QStringLiteral("Setup"), Brand::muted, this);
    caption->setContentsMargins(6, 0, 6, 4);
    column->addWidget(caption);
    // A row's index in m_rows equals the raw value of its step, which setCurrentStep relies on;
    // the number painted is one higher.
    for (int raw = 0; raw < OnboardingFlow::totalSteps; ++raw) {
        auto *row = new OnboardingStepRow(raw + 1, OnboardingFlow::name(OnboardingFlow::Step(raw)), this);
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);
    m_bar = new OnboardingProgressBar(OnboardingFlow::totalSteps, this);
    column->addWidget(m_bar);
    // Has to come last, as it goes through the rows and the bar created above.
    setCurrentStep(0);
}

void OnboardingStepList::setCurrentStep(int step)
{
    const int current = int(OnboardingFlow::step(step).value_or(OnboardingFlow::Step::welcome));
    for (int raw = 0; raw < m_rows.size(); ++raw) {
        // For step 2, rows 0 and 1 are done, row 2 is current and rows 3 to 5 are upcoming.
        const auto state = step > raw ? OnboardingStepRow::State::done
            : raw == current          ? OnboardingStepRow::State::current
                                      : OnboardingStepRow::State::upcoming;
        m_rows.at(raw)->setState(state);
    }
    m_bar->setCurrentStep(step);
}

// --- OnboardingHeading ---

OnboardingHeading::OnboardingHeading(const QString &eyebrow, const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_eyebrow = new BrandLabel(eyebrow, 13, BrandFont::semibold, 0, std::nullopt, this);
    column->addWidget(m_eyebrow);
    // The column's own spacing is 0 so that the two gaps can differ. The layout owns the spacers;
    // the pointers are kept for setCompact to resize them.
    m_titleGap = new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_titleGap);
    m_title = new OverlayText(kfont(titleSize, BrandFont::heavy, -0.045), -4, 3, std::nullopt, this);
    m_title->setMinimumScaleFactor(titleMinimumScale);
    m_title->setText(title);
    column->addWidget(m_title);
    m_bodyGap = new QSpacerItem(0, 14, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_bodyGap);
    // At most 470 wide, at the leading edge, wrapped to the width it gets.
    m_body = new OverlayText(kfont(15, BrandFont::regular, 0), 3, 0, std::nullopt, this);
    m_body->setText(body);
    m_body->setMaximumWidth(470);
    column->addWidget(m_body);
}

void OnboardingHeading::setCompact(bool compact)
{
    // The limit must be in place before fitTexts measures the title below.
    m_title->setHeightLimit(compact ? compactTitleHeight : 0);
    // The gaps shrink from 10 to 6 and from 14 to 8, and go back to their full size on a roomy
    // stage.
    m_titleGap->changeSize(0, compact ? OnboardingPage::tightened(10) : 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_bodyGap->changeSize(0, compact ? OnboardingPage::tightened(14) : 14, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's new size has no effect on a layout that already holds it until that layout is
    // invalidated.
    layout()->invalidate();
    fitTexts();
    m_title->update();
}

void OnboardingHeading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTexts();
}

void OnboardingHeading::fitTexts()
{
    // The texts grow in height as they need at the width they get; the stage never squeezes them.
    for (OverlayText *text : { m_title, m_body }) {
        // Measures at the width the text really gets: in a heading 600 wide, the title is measured
        // at 600 but the body at its maximum of 470.
        const int needed = text->heightForWidth(std::min(width(), text->maximumWidth()));
        // A new minimum height asks for another layout pass, which can resize the heading and lead
        // back here; setting it only on a difference lets that settle.
        if (text->minimumHeight() != needed)
            text->setMinimumHeight(needed);
    }
}

// --- OnboardingPage ---

void OnboardingPage::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The search covers nested children too, so it finds the welcome's heading inside its text
    // column. A heading added later is not told until the next change.
    for (OnboardingHeading *heading : findChildren<OnboardingHeading *>())
        heading->setCompact(compact);
    Q_EMIT compactChanged(compact);
}

int OnboardingPage::tightened(int roomy)
{
    // Rounds to the nearest pixel: 20 becomes 12, and 14 gives 8.4 and becomes 8.
    return int(std::lround(roomy * 0.6));
}

void OnboardingPage::tighten(OnboardingPage *page, QBoxLayout *layout)
{
    // Call this once the layout has its roomy values: they are recorded here, and a later change
    // to them is overwritten when the page next turns compact or roomy.
    const int spacing = layout->spacing();
    const QMargins margins = layout->contentsMargins();
    // Works from the recorded values and not from the layout's present ones, so a spacing of 20
    // goes to 12 and back to 20 however often the stage is resized, instead of shrinking further
    // each time.
    const auto apply = [layout, spacing, margins](bool compact) {
        layout->setSpacing(compact ? tightened(spacing) : spacing);
        layout->setContentsMargins(margins.left(), compact ? tightened(margins.top()) : margins.top(), margins.right(),
            compact ? tightened(margins.bottom()) : margins.bottom());
    };
    // With the layout as the receiver, the connection ends when the layout is destroyed, so the
    // captured pointer is not used after that.
    connect(page, &OnboardingPage::compactChanged, layout, apply);
    // The signal reports only changes, so the present state has to be applied by hand.
    apply(page->isCompact());
}

// --- Feature line ---

QWidget *onboardingFeatureLine(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *glyph = new QLabel(Symbols::glyph(symbol), line);
    glyph->setFont(Symbols::font(12));
    // A fixed width makes the sentences of stacked lines start at the same place, 18 + 10 = 28
    // from the left, however wide their symbols are.
    glyph->setFixedWidth(18);
    glyph->setAlignment(Qt::AlignCenter);
    Accessibility::hide(glyph);
    row->addWidget(glyph);
    auto *label = new BrandLabel(text, 14, BrandFont::semibold, 0, std::nullopt, line);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return line;
}

// --- OnboardingStage ---

// The former page's picture, over the new page, fading out: since the picture is opaque, what
// shows is the old page blended into the new one.
class OnboardingStage::Fade final : public QWidget
{
public:
    explicit Fade(QWidget *parent)
        : QWidget(parent)
        , opacity(0, this)
    {
        // Lets clicks through to the new page while the old picture still lies over it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Accessibility::hide(this);
        opacity.setCurve(AnimatedValue::easeInOut());
        hide();
    }
    void start(const QPixmap &picture)
    {
        m_picture = picture;
        setGeometry(parentWidget()->rect());
        // Starts from fully opaque even if an earlier fade was still on its way to 0.
        opacity.jumpTo(1);
        opacity.animateTo(0, OnboardingStage::fadeMs);
        show();
        raise();
    }
    AnimatedValue opacity;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal shown = opacity.value();
        if (shown <= 0) {
            // Done: let the new page be.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (opacity.value() <= 0) {
                        hide();
                        m_picture = QPixmap();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        QPainter p(this);
        p.setOpacity(shown);
        p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

OnboardingStage::OnboardingStage(QWidget *parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout(this))
    , m_fade(new Fade(this))
{
    m_pages->setContentsMargins(0, 0, 0, 0);
}

void OnboardingStage::addPage(OnboardingPage *page)
{
    // The order of the calls to addPage sets the index that setCurrentIndex takes.
    m_all.append(page);
    // resizeEvent tells the pages only about a change, so a page added to a stage that is already
    // compact has to be told here.
    page->setCompact(m_compact);
    // Every step fits a stage of the window's smallest size. Should a step still need more height
    // (a larger font, say), it scrolls, by the scroll bar, the wheel and to the control that takes
    // the focus, rather than being cut off.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page fills the viewport while it fits and keeps its minimum height when it does not,
    // which is what makes the area scroll.
    scroll->setWidgetResizable(true);
    ScrollBars::apply(*scroll);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(page);
    // The stage's orange shows through (setWidget turns the filling on).
    page->setAutoFillBackground(false);
    m_pages->addWidget(scroll);
}

OnboardingPage *OnboardingStage::currentPage() const
{
    const auto *scroll = static_cast<QScrollArea *>(m_pages->currentWidget());
    // The casts hold because addPage puts nothing but scroll areas around an OnboardingPage into
    // the layout. A stage without pages gives null.
    return scroll ? static_cast<OnboardingPage *>(scroll->widget()) : nullptr;
}

void OnboardingStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A height of 519 is compact and 520 is roomy.
    const bool compact = height() < roomyHeight;
    if (compact == m_compact)
        return;
    m_compact = compact;
    for (OnboardingPage *page : std::as_const(m_all))
        page->setCompact(compact);
}

int OnboardingStage::currentIndex() const
{
    return m_pages->currentIndex();
}

void OnboardingStage::setCurrentIndex(int index)
{
    if (index == m_pages->currentIndex())
        return;
    if (isVisible() && width() > 0 && height() > 0) {
        // The picture includes what the window draws behind the stage (the orange tile).
        m_fade->hide();
        QWidget *top = window();
        // The picture is taken and put on top before the index changes; after the switch, the grab
        // would hold the new page and there would be nothing to fade from.
        m_fade->start(top->grab(QRect(mapTo(top, QPoint(0, 0)), size())));
    }
    m_pages->setCurrentIndex(index);
    // Showing the new page can bring it to the front, which would cover the fade.
    m_fade->raise();
}

bool OnboardingStage::isFading() const
{
    // Both tests are needed: the widget stays visible for a moment after the opacity has reached
    // 0, until the queued hiding runs.
    return m_fade->isVisible() && m_fade->opacity.value() > 0;
}

qreal OnboardingStage::fadeOpacity() const
{
    return isFading() ? m_fade->opacity.value() : 0;
}
