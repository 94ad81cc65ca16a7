/*
 * Builds the settings view: a sidebar of sections with the account card below, beside a scrolling
 * column that holds one pane at a time. A sidebar click goes through choose to showSection, which
 * updates the header, discards the old pane and has buildPane make a new one. The account card
 * follows sign-in and usage signals and is recomputed whole on each. Microphones, the login item
 * and the usage are read again whenever the view is shown, and hiding it cancels the usage
 * request.
 */
#include "Features/Settings/SettingsView.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/Account/SignInView.h"
#include "Features/Settings/SettingRows.h"
#include "Foundation/PlatformTexts.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Platform/Bundle.h"
#include "Platform/LoginItem.h"
#include "Platform/RunningProcesses.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Telemetry/CrashReporting.h"
#include "Services/Usage/UsageStore.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Tile.h"

#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The white part of the allowance bar covers `fraction` of its width.
class AllowanceBar final : public QWidget
{
public:
    explicit AllowanceBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // From 0 to 1. Setting it does not repaint, so the caller must call update() afterwards.
    qreal fraction = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        p.fillPath(ContinuousCorners::capsule(bounds), QColor::fromRgbF(0, 0, 0, 0.18f));
        // At 0 the white capsule is skipped and the dark track stays bare. On a bar 200 wide, 0.25
        // paints the first 50.
        if (fraction > 0) {
            QRectF filled = bounds;
            filled.setWidth(bounds.width() * fraction);
            p.fillPath(ContinuousCorners::capsule(filled), Brand::white);
        }
    }
};

} // namespace

// Collects what the view needs from the application. The pointers and the crash report callback
// refer to app and its services, which must outlive the view. openAccount stays unset here, so
// choose falls back to the router unless the caller sets it.
SettingsView::Environment SettingsView::environment(TavroApp &app, AppRouter &router)
{
    Environment env;
    env.appState = &app.appState();
    env.auth = &app.authClient();
    env.usage = &app.usage();
    env.router = &router;
    env.defaults = &app.defaults();
    env.loginItem = &LoginItem::system();
    env.processes = &RunningProcesses::system();
    env.analytics = &UsageAnalytics::shared();
    env.clock = &app.clock();
    env.crashReportAddress = CrashReporting::dsn();
    env.setSendCrashReports = [&app](bool enabled) { CrashReporting::setEnabled(enabled, app.defaults()); };
    env.appVersion = Bundle::main().appVersion();
    env.buildNumber = Bundle::main().buildNumber();
    // A function rather than a value, so the tray is looked up at the time of asking.
    env.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return env;
}

// The pointers in the environment are used without a check, so auth, usage, defaults and appState
// must be set. m_fields reads m_env because environment has been moved from by then, which
// requires m_env to be declared first. The account entry has no pane, so it is replaced by
// Shortcuts.
SettingsView::SettingsView(Environment environment, SettingsSection section, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_fields(std::make_unique<SettingsFields>(*m_env.defaults))
    , m_section(section == SettingsSection::account ? SettingsSection::shortcuts : section)
{
    setObjectName(QStringLiteral("settingsView"));
    // The starting value against which retentionChanged compares, so that only a real change
    // purges.
    m_retentionDays = m_fields->retentionDays();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 18);
    row->setSpacing(12);
    row->addWidget(buildSidebar(), 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setAccessibleName(QStringLiteral("Settings"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    ScrollBars::apply(*m_scroll, Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 6);
    columnLayout->setSpacing(12);

    auto *header = new QWidget(column);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(4, 6, 4, 4);
    headerLayout->setSpacing(6);
    m_headerTitle = new BrandLabel(QString(), 34, BrandFont::heavy, -0.04, std::nullopt, header);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_headerSubtitle = new BrandLabel(QString(), 14, BrandFont::regular, 0, Brand::muted, header);
    m_headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));
    headerLayout->addWidget(m_headerTitle);
    headerLayout->addWidget(m_headerSubtitle);
    columnLayout->addWidget(header);

    // Panes get a layout of their own, so showSection can swap them without touching the header
    // above. The stretch below keeps a short pane at the top.
    m_paneColumn = new QVBoxLayout;
    m_paneColumn->setSpacing(12);
    columnLayout->addLayout(m_paneColumn);
    columnLayout->addStretch(1);
    m_scroll->setWidget(column);
    row->addWidget(m_scroll, 1);

    connect(m_fields.get(), &SettingsFields::changed, this, [this](const QString &key) {
        if (key == SettingsFields::retentionDaysKey)
            retentionChanged();
    });
    // Comes last because it fills the header, the sidebar rows, the pane column and the scroll
    // area made above.
    showSection();
}

// A usage refresh may still be running if the view goes away while on screen, so it is told to
// stop.
SettingsView::~SettingsView()
{
    if (m_refresh)
        m_refresh->cancel();
}

QWidget *SettingsView::buildSidebar()
{
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(236);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *box = new RoundedBox(Brand::white, 24, 10, 10, sidebar);
    QVBoxLayout *rows = box->column();
    rows->setSpacing(2);
    // Follows the enum's order and includes the account entry, whose row opens the account
    // elsewhere and is never the selected one. m_section must be set before this runs.
    for (SettingsSection section : allCases<SettingsSection>()) {
        auto *row = new SidebarRow(section, section == m_section, box);
        row->setObjectName(QStringLiteral("sidebar-") + rawValue(section));
        rows->addWidget(row);
        m_sidebarRows.append(row);
        connect(row, &QAbstractButton::clicked, this, [this, section] { choose(section); });
    }
    column->addWidget(box);
    column->addStretch(1);
    buildAccountCard();
    column->addWidget(m_accountCard);
    return sidebar;
}

// The account entry leaves m_section alone, so the pane on screen stays. Choosing the current
// section does nothing, which keeps its pane and scroll position. Otherwise sectionChanged goes
// out once the new pane is in place.
void SettingsView::choose(SettingsSection section)
{
    if (section == SettingsSection::account) {
        if (m_env.openAccount)
            m_env.openAccount();
        else
            m_env.router->go(AppRouter::Tab::account);
        return;
    }
    if (section == m_section)
        return;
    m_section = section;
    showSection();
    Q_EMIT sectionChanged();
}

void SettingsView::showSection()
{
    for (SidebarRow *row : std::as_const(m_sidebarRows))
        row->setSelected(row->section() == m_section);
    m_headerTitle->setText(SettingsSections::title(m_section));
    m_headerSubtitle->setText(SettingsSections::subtitle(m_section));
    if (m_pane) {
        // Hidden and taken out of its parent at once, so the old pane leaves the column before the
        // new one is added. The deletion itself waits for the event loop.
        m_pane->hide();
        m_pane->deleteLater();
        m_pane->setParent(nullptr);
    }
    // A pane starts with neither recorder capturing.
    m_isRecordingShortcut = false;
    m_isRecordingSecondShortcut = false;
    m_pane = buildPane(m_section);
    m_pane->setObjectName(QStringLiteral("pane-") + rawValue(m_section));
    m_paneColumn->addWidget(m_pane);
    // The scroll area is shared by the panes, so without this a new pane would open at the old
    // one's position.
    m_scroll->verticalScrollBar()->setValue(0);
}

// The constructor and choose keep account out of m_section, so its label only completes the
// switch. The last return covers values outside the enum.
QWidget *SettingsView::buildPane(SettingsSection section)
{
    switch (section) {
    case SettingsSection::account:
    case SettingsSection::shortcuts:
        return shortcutsPane();
    case SettingsSection::accuracy:
        return accuracyPane();
    case SettingsSection::writing:
        return writingPane();
    case SettingsSection::sound:
        return soundPane();
    case SettingsSection::permissions:
        return permissionsPane();
    case SettingsSection::privacy:
        return privacyPane();
    case SettingsSection::general:
        return generalPane();
    }
    return shortcutsPane();
}

// --- Account card ---

QString SettingsView::allowanceLine(const std::optional<CloudQuota> &quota)
{
    // No quota gives the invitation. A quota counted in words is phrased here with the number
    // grouped, and one in another unit supplies its own summary.
    if (!quota)
        return QStringLiteral("Sign in for Cloud accuracy and voices");
    if (quota->unit == u"words")
        return LocalizedNumber::grouped(quota->remaining) + QStringLiteral(" Cloud words left this week");
    return quota->summary();
}

std::optional<qreal> SettingsView::allowanceFraction(const std::optional<CloudQuota> &quota)
{
    // A limit of 0 or less would make the division meaningless, so it counts as no fraction and
    // the bar is hidden. Otherwise 500 left of 2000 gives 0.25, and a remainder above the limit is
    // held at 1.
    if (!quota || quota->limit <= 0)
        return std::nullopt;
    return std::clamp(double(quota->remaining) / double(quota->limit), 0.0, 1.0);
}

// Called from buildSidebar, which puts the finished card in its column. The three signals share
// one slot that reads the current state afresh, so their order does not matter. The direct call at
// the end sets the first state.
void SettingsView::buildAccountCard()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_accountLine = BrandLabel::wrapping(QString(), 19, BrandFont::heavy, -0.02, std::nullopt, content);
    m_accountLine->setObjectName(QStringLiteral("accountLine"));
    column->addWidget(m_accountLine);
    auto *bar = new AllowanceBar(content);
    bar->setObjectName(QStringLiteral("allowanceBar"));
    m_allowanceBar = bar;
    column->addWidget(bar);
    auto *button = new PillButton(QStringLiteral("Sign in or sign up"),
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::small, true }, content);
    button->setObjectName(QStringLiteral("signInButton"));
    m_signInButton = button;
    column->addSpacing(4);
    column->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, &SettingsView::presentSignIn);

    m_accountCard = new Tile(
        Brand::orange, Brand::white, 18, TileRing { 150, 24, 0.12, Qt::AlignTop | Qt::AlignRight, 50 }, content, this);
    m_accountCard->setObjectName(QStringLiteral("accountCard"));
    m_accountCard->setContentFills(true);
    m_accountCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(m_env.auth, &AuthClient::isSignedInChanged, this, &SettingsView::refreshAccountCard);
    connect(m_env.usage, &UsageStore::quotaChanged, this, &SettingsView::refreshAccountCard);
    connect(m_env.auth, &AuthClient::restoreFinished, this, &SettingsView::refreshAccountCard);
    refreshAccountCard();
}

void SettingsView::refreshAccountCard()
{
    // While signed out, a quota the store may still hold is ignored.
    const std::optional<CloudQuota> quota = m_env.auth->isSignedIn() ? m_env.usage->quota() : std::nullopt;
    // A keyring that has not answered yet may still hold the session: the account is not known,
    // so it is neither shown as signed out nor offered a sign-in until the keyring answers.
    const bool restoring = m_env.auth->isRestoring();
    m_accountLine->setText(restoring ? u"\u2026"_qs : allowanceLine(quota));
    m_signInButton->setEnabled(!restoring);
    const std::optional<qreal> fraction = allowanceFraction(quota);
    // The cast is valid because buildAccountCard puts nothing but an AllowanceBar in
    // m_allowanceBar. The field is also the value that the allowanceFraction getter returns.
    static_cast<AllowanceBar *>(m_allowanceBar)->fraction = fraction.value_or(0);
    m_allowanceBar->setVisible(fraction.has_value());
    m_allowanceBar->update();
    // The button gives way to the allowance as soon as there is a quota.
    m_signInButton->setVisible(!quota);
    // Without an account service the card has nothing to offer: no allowance, no sign-in.
    m_accountCard->setVisible(m_env.auth->isConfigured());
}

std::optional<qreal> SettingsView::allowanceFraction() const
{
    // isHidden is true when the bar itself was hidden, as refreshAccountCard does without a
    // fraction. isVisible would also be false while the window is not on screen.
    if (m_allowanceBar->isHidden())
        return std::nullopt;
    return static_cast<AllowanceBar *>(m_allowanceBar)->fraction;
}

// --- Sheet and dialogs ---

SignInView *SettingsView::signInSheet() const
{
    return m_signIn;
}

ConfirmationDialog *SettingsView::clearHistoryDialog() const
{
    return m_clearDialog;
}

ConfirmationDialog *SettingsView::rerunSetupDialog() const
{
    return m_rerunDialog;
}

void SettingsView::presentSignIn()
{
    // One sheet at a time. The sheet is deleted when closed, so m_signIn must become null by
    // itself then, or the button would stop working. The two confirmation dialogs below follow the
    // same pattern.
    if (m_signIn)
        return;
    m_signIn = new SignInView(*m_env.auth, window());
    m_signIn->setAttribute(Qt::WA_DeleteOnClose);
    m_signIn->open();
}

void SettingsView::confirmClearHistory()
{
    if (m_clearDialog)
        return;
    m_clearDialog = new ConfirmationDialog(QStringLiteral("Clear all history?"),
        PlatformTexts::Settings::clearHistoryMessage.toString(), QStringLiteral("Clear History"), this);
    m_clearDialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the clearing hangs on the accepted signal, and dismissing the
    // dialog leaves the history as it is.
    connect(m_clearDialog, &QDialog::accepted, this, &SettingsView::clearHistory);
    m_clearDialog->open();
}

void SettingsView::confirmRerunSetup()
{
    if (m_rerunDialog)
        return;
    m_rerunDialog = new ConfirmationDialog(QStringLiteral("Run setup again?"),
        QStringLiteral("You'll walk through permissions, your shortcut and a test dictation. Your settings and "
                       "history are kept."),
        QStringLiteral("Run Setup"), this, ConfirmationDialog::Action::plain);
    m_rerunDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Accepting only marks the onboarding as not completed; no setting or history is touched here.
    connect(m_rerunDialog, &QDialog::accepted, this, [this] { m_env.appState->setHasCompletedOnboarding(false); });
    m_rerunDialog->open();
}

void SettingsView::clearHistory()
{
    // Without a model context there is no history to clear, and the call ends without a notice.
    ModelContext *context = m_env.appState->modelContext();
    if (!context)
        return;
    try {
        // A clear that fails changes nothing: the dictations waiting to be saved still wait, and
        // nothing of the clear is written by a later save.
        context->transaction([context] { context->removeAll<DictationSession>(); });
    } catch (const StoreError &error) {
        // The window handle goes along so that the notice can be tied to this window. Only a
        // StoreError is turned into a notice; another exception would pass through.
        m_env.appState->showNotice(QStringLiteral("Couldn't clear history: ") + error.description(),
            AppState::NoticeKind::failure, window()->windowHandle());
    }
}

// --- While on screen ---

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_microphones = m_env.appState->audioCapture().availableDevices();
    Q_EMIT microphonesChanged();
    m_fields->setLaunchAtLogin(m_env.loginItem->status() == LoginItem::Status::enabled);
    // A show can arrive without a hide in between, so an earlier request is cancelled before its
    // source is replaced.
    if (m_refresh)
        m_refresh->cancel();
    m_refresh = std::make_unique<CancelSource>();
    m_env.usage->refresh(m_refresh->token());
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_refresh) {
        m_refresh->cancel();
        m_refresh.reset();
    }
}

void SettingsView::retentionChanged()
{
    const qint64 days = m_fields->retentionDays();
    // exchange stores the new value and hands back the old one. Going from 30 to 7 compares 7 with
    // 30 and purges; a second signal with 7 finds them equal and stops. A longer period also leads
    // to the purge call.
    if (days == std::exchange(m_retentionDays, days))
        return;
    m_env.appState->purgeExpiredSessions();
}

// main picks which recorder's flag is meant. The reference lets one body serve both, and a
// repeated value sends no signal.
void SettingsView::setRecording(bool main, bool recording)
{
    bool &flag = main ? m_isRecordingShortcut : m_isRecordingSecondShortcut;
    if (flag == recording)
        return;
    flag = recording;
    Q_EMIT recordingChanged();
}

// --- Pane building blocks ---

Tile *SettingsView::card(const QColor &bg, const QColor &fg, int spacing, const QList<QWidget *> &content)
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget *widget : content) {
        // Text wraps to the card's width; anything narrower keeps to the leading edge.
        const bool fills = widget->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
        column->addWidget(widget, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
    }
    // A card made taller than its content (beside a taller one) keeps its content at the top, so
    // that cards side by side line up.
    column->addStretch(1);
    auto *tile = new Tile(bg, fg, 22, std::nullopt, inner);
    tile->setContentFills(true);
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return tile;
}

BrandLabel *SettingsView::cardTitle(const QString &text)
{
    return new BrandLabel(text, 15, BrandFont::heavy, 0, std::nullopt);
}

BrandLabel *SettingsView::note(const QString &text, const QColor &color)
{
    return BrandLabel::wrapping(text, 13, BrandFont::regular, 0, color);
}

// Unlike card, it passes 0 where card passes 22 and sets the side margins on its own column. With
// no spacing either, the rows touch, and there is no stretch at the end.
Tile *SettingsView::rows(const QList<QWidget *> &content)
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(22, 0, 22, 0);
    column->setSpacing(0);
    for (QWidget *widget : content)
        column->addWidget(widget);
    auto *tile = new Tile(Brand::white, Brand::ink, 0, std::nullopt, inner);
    tile->setContentFills(true);
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return tile;
}

// The colour comes from the palette fill, not from a frame, so the rule shows as a one-pixel strip
// of the paper colour on a white tile.
QWidget *SettingsView::line()
{
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    rule->setPalette(palette);
    rule->setFrameShape(QFrame::NoFrame);
    return rule;
}
