/*
 * Builds the row that asks for consent and turns the answer into stored settings and running
 * services. A click on either answer button switches the analytics, stores the decision and the
 * crash report choice in the defaults, and then starts or closes the crash reporter through the
 * functions in CrashReports. The banner learns that it has been answered from the defaults' change
 * signal rather than from its own buttons, so an answer stored elsewhere hides it too. The router,
 * defaults and analytics are held by reference and must outlive it.
 */
#include "Features/MainWindow/HelpImproveBanner.h"

#include "App/AppRouter.h"
#include "App/AppStateKeys.h"
#include "Foundation/UserDefaults.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Telemetry/CrashReporter.h"
#include "Services/Telemetry/CrashReporting.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/PillButton.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/TextLinkButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QString kSendCrashReports = u"sendCrashReports"_qs;
constexpr qreal kCornerRadius = 18;
} // namespace

HelpImproveBanner::CrashReports HelpImproveBanner::CrashReports::system(UserDefaults &defaults, const Bundle &bundle)
{
    // The bundle is copied into the function but the defaults are held by reference, so they must
    // live as long as the returned functions can be called.
    return { [&defaults, bundle] { CrashReporting::startIfAllowed(defaults, bundle); },
        [] { return CrashReporting::isRunning(); }, [] { CrashReporter::close(); } };
}

HelpImproveBanner::HelpImproveBanner(
    AppRouter &router, UserDefaults &defaults, UsageAnalytics &analytics, CrashReports crashReports, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_defaults(defaults)
    , m_analytics(analytics)
    , m_crashReports(std::move(crashReports))
{
    setObjectName(u"HelpImproveBanner"_qs);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);

    row->addWidget(SymbolLabel::make(u"hand.raised.fill"_qs, 18, Brand::orange, this), 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new BrandLabel(u"Help improve Tavro?"_qs, 14, BrandFont::heavy, 0, Brand::ink, this));
    lines->addWidget(BrandLabel::wrapping(u"Share anonymous daily counts (days used, words, minutes) and crash "
                                          u"reports. Never what you say, and you can turn it off any time."_qs,
        12, BrandFont::regular, 0, Brand::muted, this));
    row->addLayout(lines, 1);
    row->setAlignment(lines, Qt::AlignVCenter);
    row->addSpacing(8);

    auto *whatIsSent = new TextLinkButton(u"What's sent?"_qs, Brand::muted, this);
    whatIsSent->setFont(kfont(12, BrandFont::semibold, 0));
    m_whatIsSent = whatIsSent;
    m_no = new PillButton(
        u"No thanks"_qs, PillButtonStyle { Brand::paper, Brand::ink, PillButtonStyle::Size::small, false, true }, this);
    m_yes = new PillButton(u"Yes, help out"_qs,
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::small, false, true }, this);
    // The casts give the braced list one element type; the three pointers are declared with
    // different ones.
    for (QWidget *button :
        { static_cast<QWidget *>(m_whatIsSent), static_cast<QWidget *>(m_no), static_cast<QWidget *>(m_yes) })
        row->addWidget(button, 0, Qt::AlignVCenter);

    connect(m_whatIsSent, &QAbstractButton::clicked, this, &HelpImproveBanner::showWhatIsSent);
    connect(m_no, &QAbstractButton::clicked, this, &HelpImproveBanner::answerNo);
    connect(m_yes, &QAbstractButton::clicked, this, &HelpImproveBanner::answerYes);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == AppStateKeys::analyticsDecided)
            follow();
    });
    follow();
}

bool HelpImproveBanner::decided() const
{
    // A key that was never written has no value and counts as not yet decided.
    return m_defaults.boolValue(AppStateKeys::analyticsDecided).value_or(false);
}

void HelpImproveBanner::answerYes()
{
    m_analytics.setEnabled(true);
    m_defaults.setValue(AppStateKeys::analyticsDecided, true);
    // Stored before the reporter is asked to start, because whether it may start is decided from
    // these defaults.
    m_defaults.setValue(kSendCrashReports, true);
    if (m_crashReports.startIfAllowed)
        m_crashReports.startIfAllowed();
}

void HelpImproveBanner::answerNo()
{
    m_analytics.setEnabled(false);
    m_defaults.setValue(AppStateKeys::analyticsDecided, true);
    m_defaults.setValue(kSendCrashReports, false);
    // Calling an empty std::function throws, so both are checked first. A reporter that isn't
    // running is left alone.
    if (m_crashReports.isRunning && m_crashReports.isRunning() && m_crashReports.close)
        m_crashReports.close();
}

void HelpImproveBanner::showWhatIsSent()
{
    // Both calls are needed: the main window shows the privacy page only while the settings tab is
    // chosen and showPrivacy is set. Nothing is written to the defaults, so the question stays
    // open.
    m_router.go(AppRouter::Tab::settings);
    m_router.setShowPrivacy(true);
}

// Called once at construction, for an answer from an earlier run, and again when the decision
// changes. It only hides: clearing the decision later doesn't bring the banner back from here.
void HelpImproveBanner::follow()
{
    // Answered: nothing to draw and no room taken; the banner stack leaves the slot empty.
    if (decided())
        hide();
}

void HelpImproveBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ContinuousCorners::roundedRect(QRectF(rect()), kCornerRadius);
    painter.fillPath(shape, Brand::white);
    // A 1 px pen covers half a pixel on each side of its path. Moved in by 0.5, the left edge's
    // line runs from 0 to 1 instead of being half cut off at the widget's border, and the radius
    // shrinks to 17.5 to stay parallel to the fill.
    const QPainterPath inner
        = ContinuousCorners::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5);
    painter.strokePath(inner, QPen(Brand::track, 1));
}
