#include "Features/MainWindow/Banners.h"

#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Features/MainWindow/FadeIn.h"
#include "Foundation/PlatformTexts.h"
#include "Platform/FrontWindows.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/Sheet.h"
#include "Utilities/SymbolLabel.h"
#include "Utilities/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoroTask>
#include <QDesktopServices>
#include <QDir>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

constexpr qreal cornerRadius = 18;
constexpr int dismissSize = 22;

// The banner's small "xmark" button, dismissSize square, all of it clickable.
class DismissButton final : public QAbstractButton
{
public:
    DismissButton(const QColor &color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("Dismiss"));
        setAccessibleName(QStringLiteral("Dismiss"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(dismissSize, dismissSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(m_color);
        painter.setFont(Symbols::font(10));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QString(Symbols::glyph(QStringLiteral("xmark"))));
        if (hasFocus())
            FocusRing::paintCapsule(painter, QRectF(rect()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!ReturnKey::clickOn(*this, event))
            QAbstractButton::keyPressEvent(event);
    }

private:
    QColor m_color;
};

// Asks for speech recognition; when refused, opens the desktop's settings for it. The manager
// may be gone by the time the answer comes.
QCoro::Task<> requestSpeechOrOpenSettings(QPointer<PermissionsManager> permissions)
{
    const bool granted = co_await permissions->requestSpeechRecognitionPermission();
    if (!granted && permissions)
        permissions->openSpeechRecognitionSettings();
}

// A banner is read as a notification, which a screen reader says as it comes on the screen (Qt
// reads a plain widget as a filler, which it passes over).
QAccessibleInterface *notificationFactory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && (className == QLatin1StringView("Banner") || className == QLatin1StringView("ReadinessBanner")))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

void readAsNotification()
{
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Puts `banner` into the layout of `slot`, what holds it in the stack, kept above a sheet that
// covers the window: seen, its buttons within reach, and back in its slot once the sheet goes. A
// sheet lifts it out of the slot, which the stack lays out in its stead: laying the banner out
// again itself would take it back under the sheet's dimming.
void holdInSlot(Banner *banner, QWidget *slot)
{
    slot->layout()->addWidget(banner);
    Sheet::keepAbove(banner);
}

// A slot of the stack, holding at most one banner (see holdInSlot), hidden until it has one.
QWidget *bannerSlot(QWidget *stack)
{
    auto *slot = new QWidget(stack);
    (new QVBoxLayout(slot))->setContentsMargins(0, 0, 0, 0);
    slot->hide();
    return slot;
}

const QString finishSetup = QStringLiteral("Finish setup to start dictating");
// With every permission setup asks for granted, what is missing is no step of setup: a
// microphone or a sound server gone, or a shortcut not yet active.
const QString cannotStart = QStringLiteral("Dictation can't start right now");
const QString allowSpeech = QStringLiteral("Allow Speech");
const QString openAccessibility = QStringLiteral("Open Accessibility");
const QString repairPermission = QStringLiteral("Repair permission");
const QString restartTavro = QStringLiteral("Restart Tavro");
const QString checkAgain = QStringLiteral("Check Again");

} // namespace

// --- Banner ---

Banner::Banner(const QString &icon, const QString &text, Tone tone, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_text(text)
    , m_tone(tone)
    , m_row(new QHBoxLayout(this))
{
    readAsNotification();
    m_row->setContentsMargins(16, 11, 16, 11);
    m_row->setSpacing(10);
    // The row is as tall as the dismiss button even without one: one line of text makes the same
    // banner whether it can be dismissed or not.
    m_row->addStrut(dismissSize);
    m_row->addWidget(SymbolLabel::make(icon, 14, ink(tone), this), 0, Qt::AlignVCenter);
    // Its height follows the width it is given (a size policy set over the wrapping one would lose
    // that): its size hint alone guesses a narrower width, and a line that fits would take two.
    m_label = BrandLabel::wrapping(shownText(text, QDir::homePath()), 13, BrandFont::semibold, 0, ink(tone), this);
    m_label->setObjectName(QStringLiteral("BannerText"));
    // A path or a message is there to be copied.
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_row->addWidget(m_label, 1, Qt::AlignVCenter);
    if (onDismiss) {
        m_dismiss = new DismissButton(ink(tone), this);
        connect(m_dismiss, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
        m_row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    }
    setAccessibleName(text);
}

void Banner::setAction(const QString &title, std::function<void()> action)
{
    if (m_action)
        return;
    m_action = new PillButton(title,
        PillButtonStyle {
            Brand::withOpacity(Brand::white, 0.7), ink(m_tone), PillButtonStyle::Size::small, false, true },
        this);
    connect(m_action, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    m_row->insertWidget(m_dismiss ? m_row->indexOf(m_dismiss) : m_row->count(), m_action, 0, Qt::AlignVCenter);
    // After the dismiss button, as it was put next from where the keyboard was.
    if (m_dismiss)
        setTabOrder(m_dismiss, m_action);
}

void Banner::followInTabOrder(QWidget *focused)
{
    if (!focused || focused->window() != window() || isAncestorOf(focused))
        return;
    QWidget *previous = focused;
    for (QWidget *button : { static_cast<QWidget *>(m_dismiss), static_cast<QWidget *>(m_action) }) {
        if (!button)
            continue;
        setTabOrder(previous, button);
        previous = button;
    }
}

bool Banner::hasKeyboard() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == m_dismiss || focus == m_action);
}

void Banner::tellActionFailed(const QString &line)
{
    const QString told = m_text + u'\n' + line;
    if (accessibleName() == told)
        return;
    m_label->setText(shownText(told, QDir::homePath()));
    setAccessibleName(told);
    // The button pressed keeps the keyboard; a screen reader reads the line with it.
    if (m_action)
        m_action->setAccessibleDescription(line);
}

QString Banner::shownText(const QString &text, const QString &home)
{
    // A path is a word that starts at a separator: shortened in the home folder, and a long one
    // free to wrap before its last part (a line break may otherwise fall inside any of its names).
    static const QRegularExpression &path = *new QRegularExpression(QStringLiteral("(?<![\\w.~])/[^\\s]+"));
    const QString root = QDir::toNativeSeparators(QDir::cleanPath(home));
    QString shown;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = path.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        shown += text.mid(from, match.capturedStart() - from);
        QString word = match.captured();
        if (root.size() > 1 && (word == root || word.startsWith(root + u'/')))
            word = u'~' + word.mid(root.size());
        const qsizetype last = word.lastIndexOf(u'/');
        // In a path too long for a line of its own: U+200B, a place to wrap that shows nothing,
        // before the name, and U+2060 after each hyphen in the name, which holds it together.
        if (word.size() > 32 && last > 1 && last + 1 < word.size()) {
            QString name = word.mid(last + 1);
            name.replace(u'-', u"-\u2060"_qs);
            word = word.left(last + 1) + QChar(0x200B) + name;
        }
        shown += word;
        from = match.capturedEnd();
    }
    return shown + text.mid(from);
}

QColor Banner::ink(Tone tone)
{
    return tone == Tone::warning ? Brand::blushInk : Brand::mintInk;
}

QColor Banner::background(Tone tone)
{
    return tone == Tone::warning ? Brand::blush : Brand::mint;
}

void Banner::paintBackground(QWidget *widget, const QColor &color)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousCorners::roundedRect(QRectF(widget->rect()), cornerRadius), color);
}

void Banner::paintEvent(QPaintEvent *)
{
    paintBackground(this, background(m_tone));
}

// --- NoticeSlot ---

NoticeSlot::NoticeSlot(AppState &appState, Place place, FolderOpener openFolder, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_appStateAlive(&appState)
    , m_place(place)
    , m_openFolder(openFolder ? std::move(openFolder)
                              : FolderOpener([](const QUrl &folder) { return QDesktopServices::openUrl(folder); }))
    , m_coverPoll(new QTimer(this))
{
    setObjectName(QStringLiteral("NoticeSlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_coverPoll->setInterval(250);
    connect(m_coverPoll, &QTimer::timeout, this, &NoticeSlot::report);
    connect(&appState, &AppState::noticeChanged, this, &NoticeSlot::refresh);
    refresh();
    watchWindow();
}

NoticeSlot::~NoticeSlot()
{
    if (m_banner)
        qApp->removeEventFilter(this);
    if (!m_appStateAlive)
        return;
    // What it says as it goes may change the notice: this slot no longer shows it.
    disconnect(m_appStateAlive, nullptr, this, nullptr);
    if (m_onScreen)
        m_appStateAlive->setNoticeOnScreen(this, false);
    if (m_registered)
        m_appStateAlive->setNoticeWindowOpen(m_registered, false);
}

void NoticeSlot::setHeld(bool held)
{
    if (std::exchange(m_held, held) == held)
        return;
    setVisible(m_banner && !m_held);
    report();
}

QWindow *NoticeSlot::noticeKey(bool &valid) const
{
    if (m_place == Place::mainWindow) {
        valid = true;
        return nullptr;
    }
    QWindow *own = window()->windowHandle();
    valid = own != nullptr;
    return own;
}

void NoticeSlot::discardBanner()
{
    if (!m_banner)
        return;
    // The keyboard goes back where it was, not to whatever follows the button that goes.
    if (m_banner->hasKeyboard()) {
        const auto takes = [this](QWidget *widget) {
            return widget && widget->window() == window() && !m_banner->isAncestorOf(widget) && widget != m_banner
                && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
        };
        QWidget *back = m_returnFocus;
        // Gone or hidden since: the control before the banner in the Tab order.
        for (QWidget *before = m_banner->dismissButton(); !takes(back) && before;) {
            before = before->previousInFocusChain();
            if (before == m_banner->dismissButton())
                before = nullptr;
            back = before;
        }
        if (takes(back))
            back->setFocus(Qt::OtherFocusReason);
    }
    qApp->removeEventFilter(this);
    // Deleted once the current event (perhaps its own dismiss click) is over.
    m_banner->hide();
    m_banner->deleteLater();
    m_banner = nullptr;
    m_coverPoll->stop();
}

void NoticeSlot::refresh()
{
    bool valid = false;
    QWindow *key = noticeKey(valid);
    const std::optional<AppState::ShownNotice> notice
        = valid ? m_appState.noticeIn(key) : std::optional<AppState::ShownNotice>();
    // Only what succeeded wears the success look; a failure or words lost are a problem.
    const bool success = notice && notice->kind == AppState::NoticeKind::success;
    const QString icon
        = success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
    const Banner::Tone tone = success ? Banner::Tone::success : Banner::Tone::warning;
    const QString folder = notice ? notice->folder : QString();
    if (notice && m_banner && m_banner->text() == notice->message && m_banner->tone() == tone
        && m_banner->icon() == icon && m_banner->property("folder").toString() == folder)
        return;
    discardBanner();
    if (notice) {
        m_banner = new Banner(
            icon, notice->message, tone,
            [appState = QPointer<AppState>(&m_appState), this] {
                bool valid = false;
                QWindow *key = noticeKey(valid);
                if (appState && valid)
                    appState->dismissNoticeIn(key);
            },
            this);
        m_banner->setObjectName(QStringLiteral("NoticeBanner"));
        m_bannerTimed = notice->kind != AppState::NoticeKind::loss;
        if (!folder.isEmpty()) {
            m_banner->setProperty("folder", folder);
            m_banner->setAction(
                QStringLiteral("Open Folder"), [open = m_openFolder, folder, banner = QPointer<Banner>(m_banner)] {
                    // Said where it was asked for: nothing opening is no answer.
                    if (!open(QUrl::fromLocalFile(folder)) && banner)
                        banner->tellActionFailed(
                            QStringLiteral("Couldn't open the folder: no file manager opened it."));
                });
        }
        holdInSlot(m_banner, this);
        QWidget *focus = window()->focusWidget();
        m_returnFocus = focus && !isAncestorOf(focus) ? focus : nullptr;
        m_banner->followInTabOrder(m_returnFocus);
        // Where the keyboard goes from now on, Tab aside, is followed.
        qApp->installEventFilter(this);
        if (m_bannerTimed)
            m_coverPoll->start();
    }
    setVisible(m_banner && !m_held);
    Q_EMIT bannerChanged();
    report();
}

bool NoticeSlot::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchWindow();
        reportLater();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        reportLater();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool NoticeSlot::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_banner
        && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == window()) {
            if (event->type() == QEvent::FocusIn && !m_banner->isAncestorOf(widget) && widget != m_banner) {
                m_returnFocus = widget;
                // Put there but by Tab (a click, the window's activation, a screen reader): the
                // banner is one Tab away again. Tab itself walks on past it.
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
                    m_banner->followInTabOrder(widget);
            }
            // The keyboard on its buttons holds the notice.
            reportLater();
        }
        return false;
    }
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::Show:
            // The window's handle is made as it is first shown.
            watchWindow();
            reportLater();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            reportLater();
            break;
        default:
            break;
        }
    } else if (watched == m_watchedHandle && event->type() == QEvent::Expose) {
        report();
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeSlot::watchWindow()
{
    QWidget *top = window();
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top != this)
            top->installEventFilter(this);
    }
    QWindow *handle = top->windowHandle();
    if (handle != m_watchedHandle) {
        if (m_watchedHandle)
            m_watchedHandle->removeEventFilter(this);
        m_watchedHandle = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

void NoticeSlot::report()
{
    watchWindow();
    const QWidget *top = window();
    QWindow *handle = top->windowHandle();
    if (m_place == Place::ownWindow) {
        // Open while shown, minimised or not: its notices wait in it until it is seen.
        QWindow *open = top->isVisible() ? handle : nullptr;
        if (open != m_registered) {
            if (m_registered)
                m_appState.setNoticeWindowOpen(m_registered, false);
            m_registered = open;
            if (open)
                m_appState.setNoticeWindowOpen(open, true);
            // Its notices may be told here now, or no longer.
            refresh();
            return;
        }
    }
    const bool onScreen = m_banner && m_bannerTimed && isVisible() && !top->isMinimized() && handle
        && handle->isExposed() && !m_banner->hasKeyboard() && !covered();
    if (onScreen == std::exchange(m_onScreen, onScreen))
        return;
    m_appState.setNoticeOnScreen(this, onScreen);
}

bool NoticeSlot::covered() const
{
    QWindow *handle = window()->windowHandle();
    if (!m_banner || !handle)
        return false;
    const qreal ratio = handle->devicePixelRatio();
    const QRect area(m_banner->mapToGlobal(QPoint(0, 0)) * ratio, m_banner->size() * ratio);
    return m_appState.frontWindows().isCovered(handle->winId(), area);
}

void NoticeSlot::reportLater()
{
    if (std::exchange(m_reportQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reportQueued = false;
            report();
        },
        Qt::QueuedConnection);
}

// --- ReadinessBanner ---

ReadinessBanner::ReadinessBanner(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
{
    readAsNotification();
    setObjectName(QStringLiteral("ReadinessBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(SymbolLabel::make(QStringLiteral("bolt.fill"), 15, Brand::blushInk, this), 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_title = new BrandLabel(finishSetup, 14, BrandFont::heavy, -0.01, Brand::blushInk);
    m_title->setObjectName(QStringLiteral("ReadinessTitle"));
    lines->addWidget(m_title);
    m_message = new BrandLabel(QString(), 12, BrandFont::regular, 0, Brand::blushInk);
    m_message->setObjectName(QStringLiteral("ReadinessMessage"));
    m_message->setWordWrap(true);
    lines->addWidget(m_message);
    row->addLayout(lines, 1);
    // At their own height, centred: a wrapped label would otherwise take spare height too.
    row->setAlignment(lines, Qt::AlignVCenter);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(8);
    row->addLayout(m_buttonRow);

    PermissionsManager &permissions = m_appState.permissions();
    connect(&permissions, &PermissionsManager::microphoneAvailabilityChanged, this, &ReadinessBanner::refresh);
    for (auto changed : { &PermissionsManager::microphoneGrantedChanged,
             &PermissionsManager::speechRecognitionGrantedChanged, &PermissionsManager::accessibilityGrantedChanged,
             &PermissionsManager::awaitingAccessibilityRestartChanged })
        connect(&permissions, changed, this, &ReadinessBanner::refresh);
    refresh();
}

QString ReadinessBanner::message(
    bool microphone, bool speechRecognition, bool accessibility, const QLocale &locale, const QString &noMicrophone)
{
    // No permission guards the microphone here: a missing one is no microphone plugged in (or no
    // sound server to reach it), and is said as that.
    QStringList missing;
    if (!speechRecognition)
        missing << QStringLiteral("Speech Recognition");
    if (!accessibility)
        missing << QStringLiteral("Accessibility");
    if (missing.isEmpty()) {
        return microphone
            ? QStringLiteral("Your shortcut isn't active yet. Tavro retries automatically, or click Check Again.")
            : noMicrophone;
    }
    const QLocale joiner = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    const QString needs = QStringLiteral("Tavro still needs ") + joiner.createSeparatedList(missing)
        + QStringLiteral(". Accessibility lets your shortcut work in every app and puts text at your cursor.");
    return microphone ? needs : noMicrophone + u' ' + needs;
}

QString ReadinessBanner::title(bool speechRecognition, bool accessibility)
{
    return speechRecognition && accessibility ? cannotStart : finishSetup;
}

QStringList ReadinessBanner::buttonTitles(bool speechRecognition, bool accessibility, bool awaitingRestart)
{
    QStringList titles;
    if (!speechRecognition)
        titles << allowSpeech;
    if (!accessibility) {
        titles << openAccessibility;
        if (awaitingRestart)
            titles << repairPermission << restartTavro;
    }
    titles << checkAgain;
    return titles;
}

QString ReadinessBanner::messageText() const
{
    return m_message->text();
}

void ReadinessBanner::refresh()
{
    const PermissionsManager &p = m_appState.permissions();
    m_message->setText(message(p.microphoneGranted(), p.speechRecognitionGranted(), p.accessibilityGranted(), {},
        p.microphoneMissingMessage()));
    m_title->setText(title(p.speechRecognitionGranted(), p.accessibilityGranted()));
    setAccessibleName(m_title->text() + u". "_qs + m_message->text());
    const QStringList titles
        = buttonTitles(p.speechRecognitionGranted(), p.accessibilityGranted(), p.awaitingAccessibilityRestart());
    QStringList shown;
    for (const PillButton *button : m_buttons)
        shown << button->text();
    if (shown == titles)
        return;
    // A button may be the one whose click changed what is missing: let its click finish first.
    for (PillButton *button : std::as_const(m_buttons)) {
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    for (const QString &title : titles) {
        const bool secondary = title == checkAgain;
        auto *button = new PillButton(title,
            PillButtonStyle { secondary ? Brand::withOpacity(Brand::white, 0.7) : Brand::ink,
                secondary ? Brand::ink : Brand::white, PillButtonStyle::Size::small, false, true },
            this);
        connect(button, &QAbstractButton::clicked, this, [this, title] { act(title); });
        m_buttonRow->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
}

void ReadinessBanner::act(const QString &title)
{
    PermissionsManager &permissions = m_appState.permissions();
    if (title == allowSpeech) {
        requestSpeechOrOpenSettings(&permissions);
    } else if (title == openAccessibility) {
        permissions.requestAndPollAccessibility();
        permissions.openAccessibilitySettings();
    } else if (title == repairPermission) {
        permissions.repairAccessibilityPermission();
    } else if (title == restartTavro) {
        permissions.relaunchApp();
    } else if (title == checkAgain) {
        permissions.checkMicrophonePermission();
        permissions.checkSpeechRecognitionPermission();
        permissions.checkAccessibilityPermission();
        m_appState.startHotkeyListening();
    }
}

void ReadinessBanner::paintEvent(QPaintEvent *)
{
    Banner::paintBackground(this, Brand::blush);
}

// --- BannerStack ---

BannerStack::BannerStack(AppState &appState, MainWindowScreens::Factory helpImproveBanner,
    NoticeSlot::FolderOpener openFolder, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_helpImproveBanner(std::move(helpImproveBanner))
    , m_layout(new QVBoxLayout(this))
    , m_storeSlot(bannerSlot(this))
    , m_errorSlot(bannerSlot(this))
    , m_notice(new NoticeSlot(appState, NoticeSlot::Place::mainWindow, std::move(openFolder), this))
{
    setObjectName(QStringLiteral("BannerStack"));
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(18, 0, 18, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(&appState, &AppState::storeRecoveryMessageChanged, this, [this] {
        refreshStore();
        arrange();
    });
    const auto readiness = [this] {
        refreshReadiness();
        arrange();
    };
    connect(&appState.permissions(), &PermissionsManager::allPermissionsGrantedChanged, this, readiness);
    connect(&appState.hotkeyManager(), &HotkeyManager::isRegisteredChanged, this, readiness);
    connect(&appState, &AppState::hasCompletedOnboardingChanged, this, [this] {
        refreshConsent();
        arrange();
    });
    connect(&appState, &AppState::dictationStateChanged, this, [this] {
        refreshError();
        arrange();
    });
    connect(m_notice, &NoticeSlot::bannerChanged, this, [this] {
        // The notice comes in gently; the store banner does not.
        if (Banner *banner = m_notice->banner())
            FadeIn::start(banner, 200);
        arrange();
    });
    connect(&appState, &AppState::hasBannersChanged, this, &BannerStack::arrange);
    refresh();
}

QList<QWidget *> BannerStack::banners() const
{
    // The consent question hides itself once answered and then leaves its slot empty.
    QWidget *consent = m_consent && !(m_consent->isHidden() && m_consent->testAttribute(Qt::WA_WState_ExplicitShowHide))
        ? m_consent.data()
        : nullptr;
    QWidget *notice = m_error ? nullptr : static_cast<QWidget *>(m_notice->banner());
    QList<QWidget *> shown;
    for (QWidget *banner : { static_cast<QWidget *>(m_store.data()), static_cast<QWidget *>(m_readiness.data()),
             consent, static_cast<QWidget *>(m_error.data()), notice }) {
        if (banner)
            shown.append(banner);
    }
    return shown;
}

void BannerStack::refresh()
{
    refreshStore();
    refreshReadiness();
    refreshConsent();
    refreshError();
    arrange();
}

namespace {
// Removes a banner from the stack; it is deleted once the current event (perhaps its own
// dismiss click) is over.
template <class T> void discard(QPointer<T> &banner)
{
    if (!banner)
        return;
    banner->hide();
    banner->deleteLater();
    banner = nullptr;
}
} // namespace

void BannerStack::refreshStore()
{
    const std::optional<QString> message = m_appState.storeRecoveryMessage();
    if (m_store && message && m_store->text() == *message)
        return;
    discard(m_store);
    if (!message)
        return;
    m_store = new Banner(
        QStringLiteral("externaldrive.badge.exclamationmark"), *message, Banner::Tone::warning,
        [state = QPointer<AppState>(&m_appState)] {
            if (state && state->storeRecoveryMessage())
                state->setStoreRecoveryMessage(std::nullopt);
        },
        m_storeSlot);
    m_store->setObjectName(QStringLiteral("StoreBanner"));
    holdInSlot(m_store, m_storeSlot);
    m_store->followInTabOrder(window()->focusWidget());
}

void BannerStack::refreshReadiness()
{
    const bool wanted = !m_appState.permissions().allPermissionsGranted() || !m_appState.hotkeyManager().isRegistered();
    if (wanted && !m_readiness)
        m_readiness = new ReadinessBanner(m_appState, this);
    else if (!wanted)
        discard(m_readiness);
}

namespace {
// Runs `onHide` when the watched widget hides itself.
class HideWatcher final : public QObject
{
public:
    HideWatcher(QWidget *watched, std::function<void()> onHide)
        : QObject(watched)
        , m_onHide(std::move(onHide))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::HideToParent)
            m_onHide();
        return false;
    }

private:
    std::function<void()> m_onHide;
};
} // namespace

void BannerStack::refreshConsent()
{
    const bool wanted = m_appState.hasCompletedOnboarding() && m_helpImproveBanner;
    if (wanted && !m_consent) {
        m_consent = m_helpImproveBanner(this);
        m_consent->setObjectName(
            m_consent->objectName().isEmpty() ? QStringLiteral("HelpImproveBanner") : m_consent->objectName());
        // Once answered the question hides itself; the stack then closes up around its slot.
        new HideWatcher(m_consent, [this] { arrange(); });
    } else if (!wanted) {
        discard(m_consent);
    }
}

void BannerStack::refreshError()
{
    const DictationState state = m_appState.dictationState();
    // The error hides the notice shown at the same time, and stays until the state moves on.
    if (!state.is(DictationState::Kind::error)) {
        discard(m_error);
        m_notice->setHeld(false);
        return;
    }
    if (!m_error || m_error->text() != state.message()) {
        discard(m_error);
        m_error = new Banner(QStringLiteral("exclamationmark.circle.fill"), state.message(), Banner::Tone::warning,
            std::function<void()>(), m_errorSlot);
        m_error->setObjectName(QStringLiteral("ErrorBanner"));
        holdInSlot(m_error, m_errorSlot);
        FadeIn::start(m_error, 200);
    }
    m_notice->setHeld(true);
}

void BannerStack::arrange()
{
    // A banner held in a slot is laid out by its slot (see holdInSlot).
    QList<QWidget *> shown = banners();
    for (QWidget *&banner : shown) {
        if (banner == m_store.data())
            banner = m_storeSlot;
        else if (banner == m_error.data())
            banner = m_errorSlot;
        else if (banner == m_notice->banner())
            banner = m_notice;
    }
    for (QWidget *banner : shown)
        m_layout->removeWidget(banner);
    for (QWidget *banner : shown) {
        m_layout->addWidget(banner);
        if (banner != m_notice)
            banner->show();
    }
    for (QWidget *slot : { m_storeSlot, m_errorSlot, static_cast<QWidget *>(m_notice) }) {
        if (shown.contains(slot))
            continue;
        m_layout->removeWidget(slot);
        // The notice's slot shows and hides itself.
        if (slot != m_notice)
            slot->hide();
    }
    // An empty stack adds no space between the top bar and the screen.
    m_layout->setContentsMargins(18, 0, 18, m_appState.hasBanners() && !shown.isEmpty() ? 10 : 0);
    setVisible(!shown.isEmpty());
    updateGeometry();
}
