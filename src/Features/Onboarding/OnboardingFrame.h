#pragma once

#include "Utilities/Animation.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class BrandLabel;
class OverlayText;
class QBoxLayout;
class QSpacerItem;
class QStackedLayout;

// One row of the setup's rail: the step's indicator and name on a rounded background. The
// current row is white on ink with its number on an orange circle, a done row is mint with a
// check mark, the others are muted with an empty ring. Read as one element, selected when
// current. It takes no clicks: the rail does not navigate.
class OnboardingStepRow final : public QWidget
{
    Q_OBJECT
public:
    enum class State { upcoming, current, done };

    OnboardingStepRow(int number, const QString &name, QWidget *parent = nullptr);

    State state() const { return m_state; }
    void setState(State state);
    // The colour of the name and check mark, and of the background, in the current state.
    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_number;
    QString m_name;
    State m_state = State::upcoming;
};

// The rail's progress: an orange capsule over a paper one, filled to the share of steps reached.
// Assistive technology reads it as "Step n of 6".
class OnboardingProgressBar final : public QWidget
{
    Q_OBJECT
public:
    OnboardingProgressBar(int totalSteps, QWidget *parent = nullptr);

    // "Step 2 of 6" for the raw step 1 of 6, in the locale's digits: the bar's name and the
    // eyebrow of the step's heading, which must read alike.
    static QString stepLabel(int step, int totalSteps);

    void setCurrentStep(int step);
    // The filled share, 0 to 1.
    qreal fraction() const;

    QSize sizeHint() const override { return { 100, 8 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_total;
    int m_step = 0;
};

// The rail's content: the caption "Setup", one row per step, and the progress bar at the bottom.
class OnboardingStepList final : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingStepList(QWidget *parent = nullptr);

    // Marks the rows before `step` done and `step` current (a value outside 0 to 5 makes the
    // welcome current).
    void setCurrentStep(int step);
    QList<OnboardingStepRow *> rows() const { return m_rows; }
    OnboardingProgressBar *progressBar() const { return m_bar; }

private:
    QList<OnboardingStepRow *> m_rows;
    OnboardingProgressBar *m_bar;
};

// A step's heading: the eyebrow ("Step 1 of 6"), a large title of up to three lines that shrinks
// to 0.7 of its size before it is cut, and a body of at most 470 px. No colour of its own: it
// takes the stage's white. Compact (on a short stage), the title also shrinks, within the same
// bound, to take no more than `compactTitleHeight`, and the gaps under the eyebrow and the title
// tighten.
class OnboardingHeading final : public QWidget
{
    Q_OBJECT
public:
    OnboardingHeading(const QString &eyebrow, const QString &title, const QString &body, QWidget *parent = nullptr);

    BrandLabel *eyebrowLabel() const { return m_eyebrow; }
    OverlayText *titleText() const { return m_title; }
    OverlayText *bodyText() const { return m_body; }
    void setCompact(bool compact);

    static constexpr qreal titleSize = 52;
    static constexpr qreal titleMinimumScale = 0.7;
    static constexpr qreal compactTitleHeight = 90;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTexts();

    BrandLabel *m_eyebrow;
    OverlayText *m_title;
    OverlayText *m_body;
    QSpacerItem *m_titleGap;
    QSpacerItem *m_bodyGap;
};

// A step's content on the stage. A short stage (a window near its smallest size) makes its pages
// compact: the headings shrink their titles and the room between a step's parts tightens, so
// that every step fits whole, without scrolling.
class OnboardingPage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

    // The room left of `roomy` points on a compact stage.
    static int tightened(int roomy);
    // Keeps `layout`'s spacing and its top and bottom margins as set now on a roomy stage, and
    // tightens them while `page` is compact.
    static void tighten(OnboardingPage *page, QBoxLayout *layout);

Q_SIGNALS:
    void compactChanged(bool compact);

private:
    bool m_compact = false;
};

// A feature line of the welcome: a symbol and a sentence, white on the stage.
QWidget *onboardingFeatureLine(const QString &symbol, const QString &text, QWidget *parent = nullptr);

// The stage's content: one page per step, of which only the current one shows. A change of page
// cross-fades over 0.25 s while the stage is on screen. Below `roomyHeight` every page is
// compact.
class OnboardingStage final : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingStage(QWidget *parent = nullptr);

    void addPage(OnboardingPage *page);
    OnboardingPage *currentPage() const;
    bool isCompact() const { return m_compact; }
    void setCurrentIndex(int index);
    int currentIndex() const;
    // The former page's picture still fading out, and how opaque it is now (0 when none).
    bool isFading() const;
    qreal fadeOpacity() const;

    static constexpr int fadeMs = 250;
    // The least height at which every step fits with the full room between its parts.
    static constexpr int roomyHeight = 520;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Fade;
    QStackedLayout *m_pages;
    Fade *m_fade;
    QList<OnboardingPage *> m_all;
    bool m_compact = false;
};
