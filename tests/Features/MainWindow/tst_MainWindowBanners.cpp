#include "App/AppRouter.h"
#include "App/AppState.h"
#include "App/DictationFlow.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Models/StoreError.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/Sheet.h"
#include "support/AppStateRig.h"
#include "support/LogCapture.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

// The banner stack over an AppState on fake permission probes and a temporary settings file.
namespace {

const QString kStoreMessage = u"Tavro couldn't open your history, so it started a fresh one."_qs;
const QString kNeedsSuffix = u". Accessibility lets your shortcut work in every app and puts text at your cursor."_qs;
const QString kNoMicrophone = u"No microphone found — plug one in."_qs;

struct Setup
{
    bool microphone = true;
    bool speech = true;
    bool accessibility = true;
    bool registered = true;
    bool awaitingRestart = false;
    bool onboarded = false;
    bool decided = false;
    bool store = false;
    bool error = false;
    bool notice = false;
};

// A stand-in for the question about anonymous counts, to see where its slot sits.
MainWindowScreens::Factory consentStandIn()
{
    return [](QWidget *parent) {
        auto *banner = new QWidget(parent);
        banner->setObjectName(u"HelpImproveBanner"_qs);
        banner->setFixedHeight(40);
        return banner;
    };
}

AppState &prepare(AppStateRig &rig, const Setup &setup)
{
    rig.microphone.opens = setup.microphone;
    rig.speechModel.installed = setup.speech;
    rig.accessibility.trusted = setup.accessibility;
    if (setup.decided)
        rig.defaults.setValue(u"analyticsDecided"_qs, true);
    AppState &state = rig.make();
    state.permissions().checkMicrophonePermission();
    state.permissions().checkSpeechRecognitionPermission();
    state.permissions().checkAccessibilityPermission(); // a grant registers the shortcut
    // Without accessibility the shortcut cannot register (a registration grants it).
    if (setup.registered && setup.accessibility)
        state.hotkeyManager().registerShortcuts();
    else
        state.hotkeyManager().unregister();
    if (setup.awaitingRestart)
        state.permissions().openAccessibilitySettings();
    rig.settingsLinks.opened.clear();
    state.setHasCompletedOnboarding(setup.onboarded);
    if (setup.store)
        state.setStoreRecoveryMessage(kStoreMessage);
    if (setup.notice)
        state.setNotice(u"Voice set to Casual."_qs);
    if (setup.error)
        state.display().setState(DictationState::error(u"Didn't catch that. Try again."_qs));
    return state;
}

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList result;
    for (const QWidget *widget : widgets)
        result << widget->objectName();
    return result;
}

QStringList titles(const QList<PillButton *> &buttons)
{
    QStringList result;
    for (const PillButton *button : buttons)
        result << button->text();
    return result;
}

PillButton *button(ReadinessBanner *banner, const QString &title)
{
    for (PillButton *candidate : banner->buttons()) {
        if (candidate->text() == title)
            return candidate;
    }
    return nullptr;
}

ReadinessBanner *readiness(const BannerStack &stack)
{
    return stack.findChild<ReadinessBanner *>();
}

// Which slot's banner, and how it came.
enum class Shows { successNotice, failureNotice, lossNotice, error, store };

void tell(AppState &state, Shows shows, const QString &message)
{
    switch (shows) {
    case Shows::successNotice:
        state.showNotice(message, AppState::NoticeKind::success);
        break;
    case Shows::failureNotice:
        state.showNotice(message, AppState::NoticeKind::failure);
        break;
    case Shows::lossNotice:
        state.showNotice(message, AppState::NoticeKind::loss);
        break;
    case Shows::error:
        state.display().setState(DictationState::error(message));
        break;
    case Shows::store:
        state.setStoreRecoveryMessage(message);
        break;
    }
}

// A sheet of `height` with a field and a button.
class Form final : public Sheet
{
public:
    Form(QWidget *presenter, int height)
        : Sheet(presenter)
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        done = new QPushButton(u"Done"_qs, this);
        layout->addWidget(field);
        layout->addWidget(done);
        setFixedSize(420, height);
    }
    QLineEdit *field;
    QPushButton *done;
};

// One banner in the main window, laid out at the window's width as the user sees it.
struct BannerInWindow
{
    AppStateRig rig;
    AppRouter router;
    std::unique_ptr<MainWindowView> view;
    Banner *banner = nullptr;
    BrandLabel *text = nullptr;

    BannerInWindow(Shows shows, const QString &message, int width)
    {
        AppState &state = prepare(rig, Setup {});
        view = std::make_unique<MainWindowView>(state, router, UserIdentity([] { return u"Alex Morgan"_qs; }),
            MainWindowScreens::placeholders(), std::function<void()> {});
        tell(state, shows, message);
        view->resize(width, 720);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return;
        banner = qobject_cast<Banner *>(view->banners()->banners().value(0));
        text = banner ? banner->findChild<BrandLabel *>() : nullptr;
    }

    // How tall the banner's text is, wrapped at the width it was given.
    int textHeight() const
    {
        return text->fontMetrics()
            .boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap, text->text())
            .height();
    }
};

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Shows)

class TestMainWindowBanners : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slots_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("hasBanners");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        const QString checkAgain = u"Check Again"_qs;
        QTest::newRow("ready") << Setup {} << QStringList {} << false << QString() << QStringList {};
        // No permission guards a microphone: none plugged in is said as that, with no button to allow it.
        QTest::newRow("all three missing")
            << Setup { .microphone = false, .speech = false, .accessibility = false }
            << QStringList { u"ReadinessBanner"_qs } << true
            << kNoMicrophone + u" Tavro still needs Speech Recognition and Accessibility"_qs + kNeedsSuffix
            << QStringList { u"Allow Speech"_qs, u"Open Accessibility"_qs, checkAgain };
        QTest::newRow("accessibility missing after the settings were opened")
            << Setup { .accessibility = false, .awaitingRestart = true } << QStringList { u"ReadinessBanner"_qs }
            << true << u"Tavro still needs Accessibility"_qs + kNeedsSuffix
            << QStringList { u"Open Accessibility"_qs, u"Repair permission"_qs, u"Restart Tavro"_qs, checkAgain };
        QTest::newRow("microphone only") << Setup { .microphone = false } << QStringList { u"ReadinessBanner"_qs }
                                         << true << kNoMicrophone << QStringList { checkAgain };
        QTest::newRow("two missing") << Setup { .microphone = false, .accessibility = false }
                                     << QStringList { u"ReadinessBanner"_qs } << true
                                     << kNoMicrophone + u" Tavro still needs Accessibility"_qs + kNeedsSuffix
                                     << QStringList { u"Open Accessibility"_qs, checkAgain };
        QTest::newRow("shortcut only")
            << Setup { .registered = false } << QStringList { u"ReadinessBanner"_qs } << true
            << u"Your shortcut isn't active yet. Tavro retries automatically, or click Check Again."_qs
            << QStringList { checkAgain };
        QTest::newRow("store") << Setup { .store = true } << QStringList { u"StoreBanner"_qs } << true << QString()
                               << QStringList {};
        QTest::newRow("notice") << Setup { .notice = true } << QStringList { u"NoticeBanner"_qs } << true << QString()
                                << QStringList {};
        QTest::newRow("error hides the notice")
            << Setup { .error = true, .notice = true } << QStringList { u"ErrorBanner"_qs } << true << QString()
            << QStringList {};
        QTest::newRow("set up, counts not decided")
            << Setup { .onboarded = true } << QStringList { u"HelpImproveBanner"_qs } << true << QString()
            << QStringList {};
        // The consent banner itself draws nothing once decided.
        QTest::newRow("set up, counts decided")
            << Setup { .onboarded = true, .decided = true } << QStringList { u"HelpImproveBanner"_qs } << false
            << QString() << QStringList {};
        QTest::newRow("everything at once")
            << Setup { .microphone = false, .onboarded = true, .store = true, .error = true, .notice = true }
            << QStringList { u"StoreBanner"_qs, u"ReadinessBanner"_qs, u"HelpImproveBanner"_qs, u"ErrorBanner"_qs }
            << true << kNoMicrophone << QStringList { checkAgain };
    }
    void slots()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, shown);
        QFETCH(bool, hasBanners);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        AppStateRig rig;
        AppState &state = prepare(rig, setup);
        BannerStack stack(state, consentStandIn());
        stack.resize(1000, stack.sizeHint().height());
        QCOMPARE(names(stack.banners()), shown);
        QCOMPARE(state.hasBanners(), hasBanners);
        ReadinessBanner *banner = readiness(stack);
        QCOMPARE(banner != nullptr, !message.isEmpty());
        if (banner) {
            QCOMPARE(banner->messageText(), message);
            QCOMPARE(titles(banner->buttons()), buttons);
            // Setup is what is unfinished only while a permission it asks for is missing.
            const QString title = setup.speech && setup.accessibility ? u"Dictation can't start right now"_qs
                                                                      : u"Finish setup to start dictating"_qs;
            QCOMPARE(banner->accessibleName(), title + u". "_qs + message);
        }
    }

    // Without a consent banner (not built yet) its slot stays empty.
    void consentSlotEmptyWithoutItsBanner()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .onboarded = true });
        BannerStack stack(state, {});
        QVERIFY(stack.banners().isEmpty());
        QVERIFY(state.hasBanners());
    }

    void namesJoinedForTheLocale()
    {
        const QString both = u"Tavro still needs Speech Recognition and Accessibility"_qs + kNeedsSuffix;
        QCOMPARE(ReadinessBanner::message(true, false, false, QLocale::c()), both);
        QCOMPARE(ReadinessBanner::message(true, false, false, QLocale(QLocale::English, QLocale::UnitedStates)), both);
        QCOMPARE(ReadinessBanner::message(true, false, false, QLocale(QLocale::German, QLocale::Germany)),
            u"Tavro still needs Speech Recognition und Accessibility"_qs + kNeedsSuffix);
        QCOMPARE(ReadinessBanner::message(false, false, false, QLocale::c()), kNoMicrophone + u' ' + both);
        // A missing microphone is never among the permissions Tavro needs.
        QCOMPARE(ReadinessBanner::message(false, true, false, QLocale::c()),
            kNoMicrophone + u" Tavro still needs Accessibility"_qs + kNeedsSuffix);
        QCOMPARE(ReadinessBanner::message(false, true, true, QLocale::c()), kNoMicrophone);
        // Microphone and speech granted without accessibility is still about accessibility.
        QCOMPARE(ReadinessBanner::message(true, true, false, QLocale::c()),
            u"Tavro still needs Accessibility"_qs + kNeedsSuffix);
    }

    // The sound server, not the microphone, is what is missing: the banner names it, and follows
    // it as it changes though the microphone stays missing throughout.
    void theSoundServerIsNamedWhenItIsWhatIsMissing()
    {
        AppStateRig rig;
        rig.microphone.missing = MicrophoneProbe::Availability::noSoundServer;
        AppState &state = prepare(rig, Setup { .microphone = false, .onboarded = true });
        BannerStack stack(state, {});
        ReadinessBanner *banner = readiness(stack);
        QVERIFY(banner);
        QCOMPARE(banner->messageText(), u"No sound server found — start PipeWire or PulseAudio."_qs);
        rig.microphone.missing = MicrophoneProbe::Availability::soundServerNotAnswering;
        rig.microphone.tell();
        QTRY_COMPARE(banner->messageText(), u"The sound server isn't responding — restart it."_qs);
        rig.microphone.missing = MicrophoneProbe::Availability::noMicrophone;
        rig.microphone.tell();
        QTRY_COMPARE(banner->messageText(), kNoMicrophone);
    }

    void buttonsCallTheManagerInOrder_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("calls");
        const Setup none { .microphone = false, .speech = false, .accessibility = false };
        const Setup awaiting { .accessibility = false, .awaitingRestart = true };
        // A refusal opens the desktop's settings for it.
        QTest::newRow("Allow Speech refused")
            << none << u"Allow Speech"_qs << QStringList { u"speech model"_qs, u"settings 1"_qs };
        QTest::newRow("Open Accessibility")
            << none << u"Open Accessibility"_qs << QStringList { u"accessibility request"_qs, u"settings 2"_qs };
        QTest::newRow("Repair permission")
            << awaiting << u"Repair permission"_qs << QStringList { u"accessibility request"_qs, u"settings 2"_qs };
        QTest::newRow("Restart Tavro") << awaiting << u"Restart Tavro"_qs
                                       << QStringList { u"launch"_qs, u"terminate"_qs };
        // The three checks, then the shortcut's start, which checks again before it registers.
        QTest::newRow("Check Again") << none << u"Check Again"_qs
                                     << QStringList { u"microphone"_qs, u"speech model"_qs, u"accessibility"_qs,
                                            u"microphone"_qs, u"speech model"_qs, u"accessibility"_qs };
    }
    void buttonsCallTheManagerInOrder()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, title);
        QFETCH(QStringList, calls);
        AppStateRig rig;
        AppState &state = prepare(rig, setup);
        QStringList journal;
        for (QStringList **slot : { &rig.microphone.journal, &rig.speechModel.journal, &rig.accessibility.journal,
                 &rig.settingsLinks.journal, &rig.relauncher.journal })
            *slot = &journal;
        BannerStack stack(state, {});
        PillButton *pressed = button(readiness(stack), title);
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QTRY_COMPARE(journal, calls);
        if (title == u"Check Again"_qs)
            QVERIFY(state.hotkeyManager().isRegistered());
    }

    void microphonePluggedInIsFoundByCheckAgain()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .microphone = false });
        BannerStack stack(state, {});
        rig.microphone.opens = true;
        QTest::mouseClick(button(readiness(stack), u"Check Again"_qs), Qt::LeftButton);
        QTRY_VERIFY(state.permissions().microphoneGranted());
        QVERIFY(rig.settingsLinks.opened.isEmpty());
        // The microphone found and the shortcut registered: the banner goes.
        QVERIFY(stack.banners().isEmpty());
        QVERIFY(!state.hasBanners());
    }

    void afterOpeningAccessibilityTheRepairButtonsAppear()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .accessibility = false });
        BannerStack stack(state, {});
        QTest::mouseClick(button(readiness(stack), u"Open Accessibility"_qs), Qt::LeftButton);
        QVERIFY(state.permissions().awaitingAccessibilityRestart());
        QCOMPARE(titles(readiness(stack)->buttons()),
            (QStringList {
                u"Open Accessibility"_qs, u"Repair permission"_qs, u"Restart Tavro"_qs, u"Check Again"_qs }));
        // Granted meanwhile (the poll finds it): the banner leaves on its own.
        rig.accessibility.trusted = true;
        rig.clock.advance(std::chrono::milliseconds(1500));
        QTRY_VERIFY(state.permissions().accessibilityGranted());
        QTRY_VERIFY(stack.banners().isEmpty());
    }

    void onlyASuccessLooksLikeOne_data()
    {
        QTest::addColumn<AppState::NoticeKind>("kind");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<Banner::Tone>("tone");
        QTest::newRow("success") << AppState::NoticeKind::success << u"checkmark.circle.fill"_qs
                                 << Banner::Tone::success;
        QTest::newRow("failure") << AppState::NoticeKind::failure << u"exclamationmark.circle.fill"_qs
                                 << Banner::Tone::warning;
        QTest::newRow("words lost") << AppState::NoticeKind::loss << u"exclamationmark.circle.fill"_qs
                                    << Banner::Tone::warning;
    }

    // A failure or words lost wear the problem's look, never the success's; each can be dismissed,
    // and is read as a notification named by its text, which a screen reader says as it comes.
    void onlyASuccessLooksLikeOne()
    {
        QFETCH(AppState::NoticeKind, kind);
        QFETCH(QString, icon);
        QFETCH(Banner::Tone, tone);
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        BannerStack stack(state, {});
        state.showNotice(u"Something happened."_qs, kind);
        auto *notice = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(notice);
        QCOMPARE(notice->icon(), icon);
        QCOMPARE(notice->tone(), tone);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(read->role(), QAccessible::Notification);
        QCOMPARE(read->text(QAccessible::Name), u"Something happened."_qs);
        // Its text can be selected and copied.
        QVERIFY(notice->findChild<BrandLabel *>()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(notice->dismissButton());
        QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
        QCOMPARE(state.notice(), std::nullopt);
        QVERIFY(stack.banners().isEmpty());
        // The next success looks like one again, with the same text.
        state.showNotice(u"Something happened."_qs, AppState::NoticeKind::success);
        notice = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(notice);
        QCOMPARE(notice->icon(), u"checkmark.circle.fill"_qs);
        QCOMPARE(notice->tone(), Banner::Tone::success);
    }

    void aNoticeCountsItsTimeOnlyOnTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("shown") << u"shown"_qs << true;
        QTest::newRow("never shown") << u"never shown"_qs << false;
        QTest::newRow("hidden") << u"hidden"_qs << false;
        QTest::newRow("minimised") << u"minimised"_qs << false;
        QTest::newRow("a dictation error over it") << u"error"_qs << false;
        QTest::newRow("covered by another window") << u"covered"_qs << false;
        QTest::newRow("the keyboard on its Dismiss") << u"keyboard"_qs << false;
    }

    // The stack tells whether its notice is on the screen, in a window exposed and not minimised,
    // not hidden by an error; a notice's time runs only then, so it is still there, however long it
    // has waited, until it has been seen.
    void aNoticeCountsItsTimeOnlyOnTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(bool, onScreen);
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        QWidget top;
        top.resize(1000, 300);
        auto *stack = new BannerStack(state, {}, {}, &top);
        stack->setGeometry(0, 0, 1000, 200);
        // What the window gives the keyboard to as it comes to the front, as a window's first
        // control (the notice's Dismiss with the keyboard holds the notice).
        (new QPushButton(u"History"_qs, &top))->setGeometry(0, 220, 200, 40);
        state.showNotice(u"Couldn't translate."_qs, AppState::NoticeKind::failure);
        if (window != u"never shown"_qs) {
            top.show();
            QVERIFY(QTest::qWaitForWindowExposed(&top));
        }
        QTRY_VERIFY(stack->noticeOnScreen() || window != u"shown"_qs);
        if (window == u"hidden"_qs) {
            top.hide();
        } else if (window == u"minimised"_qs) {
            top.showMinimized();
        } else if (window == u"error"_qs) {
            state.display().setState(DictationState::error(u"Didn't catch that. Try again."_qs));
        } else if (window == u"covered"_qs) {
            rig.frontWindows.covered << top.winId();
        } else if (window == u"keyboard"_qs) {
            QVERIFY(QTest::qWaitForWindowActive(&top));
            stack->noticeSlot()->banner()->dismissButton()->setFocus();
        }
        QTRY_COMPARE(stack->noticeOnScreen(), onScreen);
        rig.clock.advance(std::chrono::seconds(60));
        QCOMPARE(state.notice() == std::optional(u"Couldn't translate."_qs), !onScreen);
        if (onScreen)
            return;
        // On the screen again (the error gone), it is told for its whole time.
        if (window == u"error"_qs)
            state.display().setState(DictationState::idle());
        else if (window == u"covered"_qs)
            rig.frontWindows.covered.clear();
        else if (window == u"keyboard"_qs)
            stack->setFocus();
        else
            top.showNormal();
        QTRY_VERIFY(stack->noticeOnScreen());
        rig.clock.advance(std::chrono::milliseconds(3999));
        QCOMPARE(state.notice(), std::optional(u"Couldn't translate."_qs));
        rig.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(state.notice(), std::nullopt);
        QTRY_VERIFY(!stack->noticeOnScreen());
    }

    // A banner that comes while the keyboard is anywhere in the window has its dismiss button one
    // Tab away, then its action; Shift+Tab goes back, and the rest of the way is as before.
    void theDismissButtonIsOneTabAway()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        QWidget top;
        auto *column = new QVBoxLayout(&top);
        auto *stack = new BannerStack(
            state, {}, [](const QUrl &) { return true; }, &top);
        column->addWidget(stack);
        auto *first = new QPushButton(u"Recent dictation"_qs, &top);
        auto *second = new QPushButton(u"Another dictation"_qs, &top);
        column->addWidget(first);
        column->addWidget(second);
        top.resize(1000, 400);
        top.show();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        first->setFocus();
        state.showNotice(u"Couldn't read it back."_qs,
            AppState::KeptFile { u"/home/ada/.local/share/Tavro"_qs, u"%1 couldn't be read back, in %2."_qs });
        auto *notice = qobject_cast<Banner *>(stack->banners().value(0));
        QVERIFY(notice && notice->actionButton());
        QTest::keyClick(&top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(notice->dismissButton()));
        QTest::keyClick(&top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(notice->actionButton()));
        QTest::keyClick(&top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(second));
        QTest::keyClick(&top, Qt::Key_Backtab);
        QTest::keyClick(&top, Qt::Key_Backtab);
        QTest::keyClick(&top, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(first));

        // Put elsewhere but by Tab, the keyboard again has the banner one Tab away; dismissed from
        // the keyboard, the banner gives it back where it was, not to what came next.
        second->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(&top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(notice->dismissButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(state.notice(), std::nullopt);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(second));

        // A notice that comes with the setup banner while the window has no keyboard yet: the first
        // control the window gives it to has the notice one Tab away.
        QWidget late;
        auto *lateColumn = new QVBoxLayout(&late);
        AppStateRig lateRig;
        AppState &lateState = prepare(lateRig, Setup { .microphone = false });
        auto *lateStack = new BannerStack(lateState, {}, {}, &late);
        lateColumn->addWidget(lateStack);
        auto *control = new QPushButton(u"Recent dictation"_qs, &late);
        lateColumn->addWidget(control);
        lateState.showNotice(u"The microphone changed."_qs, AppState::NoticeKind::failure);
        QVERIFY(readiness(*lateStack));
        late.resize(1000, 400);
        late.show();
        QVERIFY(QTest::qWaitForWindowActive(&late));
        control->setFocus(Qt::ActiveWindowFocusReason);
        auto *lateNotice = lateStack->noticeSlot()->banner();
        QVERIFY(lateNotice);
        QTest::keyClick(&late, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lateNotice->dismissButton()));
        // Its time does not run out under the keyboard; dismissed, the keyboard is back.
        lateRig.clock.advance(std::chrono::minutes(1));
        QCOMPARE(lateState.notice(), std::optional(u"The microphone changed."_qs));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(lateState.notice(), std::nullopt);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(control));
    }

    void aPathIsShownReadably_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString zw = QString(QChar(0x200B));
        QTest::newRow("a folder in the home folder") << u"The files were kept in /home/ada/.local/share/Tavro."_qs
                                                     << u"The files were kept in ~/.local/share/Tavro."_qs;
        QTest::newRow("a file in the home folder, wrapping only before its name")
            << u"The file was kept as /home/ada/.local/share/Tavro/kept-recording-0f4c2d9e.wav.corrupt-1."_qs
            << u"The file was kept as ~/.local/share/Tavro/"_qs + zw
                + u"kept-\u2060recording-\u20600f4c2d9e.wav.corrupt-\u20601."_qs;
        QTest::newRow("elsewhere") << u"Kept in /srv/tavro/data."_qs << u"Kept in /srv/tavro/data."_qs;
        QTest::newRow("not the home folder, only its name's start")
            << u"Kept in /home/adam/x."_qs << u"Kept in /home/adam/x."_qs;
        QTest::newRow("no path") << u"Couldn't translate and/or copy."_qs << u"Couldn't translate and/or copy."_qs;
    }

    void aPathIsShownReadably()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Banner::shownText(text, u"/home/ada"_qs), shown);
    }

    // The folder that cannot be opened is said where it was asked for, and the banner stays.
    void aFolderThatCannotBeOpenedIsSaid()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        BannerStack stack(state, {}, [](const QUrl &) { return false; });
        state.showNotice(u"Couldn't read it back."_qs,
            AppState::KeptFile { u"/home/ada/.local/share/Tavro"_qs, u"%1 couldn't be read back, in %2."_qs });
        auto *notice = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(notice && notice->actionButton());
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        QVERIFY2(
            notice->accessibleName().contains(u"Couldn't open the folder"_qs), qPrintable(notice->accessibleName()));
        QVERIFY(notice->findChild<BrandLabel *>()->text().contains(u"Couldn't open the folder"_qs));
        QCOMPARE(stack.banners().value(0), static_cast<QWidget *>(notice));
    }

    // A loss whose file was kept aside offers the folder it is in.
    void aLossOpensTheFolderItWasKeptIn()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        QList<QUrl> opened;
        BannerStack stack(state, {}, [&opened](const QUrl &folder) {
            opened << folder;
            return true;
        });
        const QString folder = u"/home/ada/.local/share/Tavro"_qs;
        for (int i = 1; i <= 25; ++i) {
            state.showNotice(DictationFlow::unreadableRecordingMessage.arg(folder + u"/kept-%1.wav"_qs.arg(i)),
                AppState::KeptFile { folder, DictationFlow::unreadableRecordingsMessage });
        }
        auto *notice = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(notice);
        QCOMPARE(notice->text(), DictationFlow::unreadableRecordingsMessage.arg(25).arg(folder));
        QVERIFY(notice->actionButton());
        QCOMPARE(notice->actionButton()->text(), u"Open Folder"_qs);
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(folder) });
        // It stays until dismissed.
        rig.clock.advance(std::chrono::minutes(10));
        QCOMPARE(stack.banners().value(0), static_cast<QWidget *>(notice));
    }

    // A notice raised in a window of its own notices (the settings window) shows there and not in
    // the main window, counts its time there, and goes to the main window once that window closes.
    void aNoticeShowsInTheWindowItCameFrom()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        QWidget main;
        main.resize(1000, 300);
        // Each window's first control, which has the keyboard as the window comes to the front.
        (new QPushButton(u"History"_qs, &main))->setGeometry(0, 220, 200, 40);
        auto *stack = new BannerStack(state, {}, {}, &main);
        stack->setGeometry(0, 0, 1000, 200);
        QWidget settings;
        settings.resize(1000, 300);
        (new QPushButton(u"Account settings"_qs, &settings))->setGeometry(0, 220, 200, 40);
        auto *slot = new NoticeSlot(state, NoticeSlot::Place::ownWindow, {}, &settings);
        slot->setGeometry(0, 0, 1000, 100);
        main.show();
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QTRY_VERIFY(settings.windowHandle());
        const QString failed = u"Couldn't clear history: database or disk is full"_qs;
        // Registered as it shows, once the event under way has taken effect.
        QTRY_VERIFY([&] {
            state.setNotice(std::nullopt);
            state.showNotice(failed, AppState::NoticeKind::failure, settings.windowHandle());
            return state.noticeWindow() == settings.windowHandle();
        }());
        QVERIFY(slot->banner());
        QCOMPARE(slot->banner()->text(), failed);
        QVERIFY(stack->banners().isEmpty());
        QVERIFY(!state.hasBanners());
        QTRY_VERIFY(slot->onScreen());
        main.showMinimized();
        rig.clock.advance(std::chrono::milliseconds(3999));
        QCOMPARE(state.notice(), std::optional(failed));

        // Closed before its time, it goes on in the main window.
        state.showNotice(failed, AppState::NoticeKind::failure, settings.windowHandle());
        settings.hide();
        QTRY_COMPARE(state.noticeWindow(), nullptr);
        QVERIFY(!slot->banner());
        QCOMPARE(qobject_cast<Banner *>(stack->banners().value(0))->text(), failed);
        main.showNormal();
        QTRY_VERIFY(stack->noticeOnScreen());
        rig.clock.advance(std::chrono::milliseconds(4000));
        QCOMPARE(state.notice(), std::nullopt);
    }

    void errorHidesTheNoticeUntilItClears()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .error = true, .notice = true });
        BannerStack stack(state, {});
        auto *error = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(error);
        QCOMPARE(error->icon(), u"exclamationmark.circle.fill"_qs);
        QCOMPARE(error->text(), u"Didn't catch that. Try again."_qs);
        QCOMPARE(error->tone(), Banner::Tone::warning);
        QCOMPARE(error->dismissButton(), nullptr);

        state.display().setState(DictationState::idle());
        auto *notice = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(notice);
        QCOMPARE(notice->icon(), u"checkmark.circle.fill"_qs);
        QCOMPARE(notice->text(), u"Voice set to Casual."_qs);
        QCOMPARE(notice->tone(), Banner::Tone::success);
        QVERIFY(notice->dismissButton());
        QCOMPARE(notice->dismissButton()->accessibleName(), u"Dismiss"_qs);
        QSignalSpy noticeChanged(&state, &AppState::noticeChanged);
        QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
        QCOMPARE(state.notice(), std::nullopt);
        QCOMPARE(noticeChanged.count(), 1);
        QVERIFY(stack.banners().isEmpty());
    }

    void saveFailureShowsInTheStoreSlot()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        BannerStack stack(state, {});
        QSignalSpy hasBanners(&state, &AppState::hasBannersChanged);
        LogCapture log("com.tavro.app.Persistence");
        state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
        QCOMPARE(log.lines(),
            QStringList { LogCapture::line(QtWarningMsg, AppState::saveFailedLog, u": database or disk is full") });
        auto *banner = qobject_cast<Banner *>(stack.banners().value(0));
        QVERIFY(banner);
        QCOMPARE(banner->objectName(), u"StoreBanner"_qs);
        QCOMPARE(banner->icon(), u"externaldrive.badge.exclamationmark"_qs);
        // The notice names the cause, so a full disk reads as one.
        QCOMPARE(banner->text(),
            u"Couldn't save your last change: the disk is full. Tavro will try again with your next change."_qs);
        QCOMPARE(banner->tone(), Banner::Tone::warning);
        QCOMPARE(hasBanners.count(), 1);
        // Dismissed, it goes, and stays gone until the next failure.
        QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
        QCOMPARE(state.storeRecoveryMessage(), std::nullopt);
        QVERIFY(stack.banners().isEmpty());
        QCOMPARE(hasBanners.count(), 2);
        state.reportSaveFailure(StoreError(StoreError::Code::ioError, u"disk I/O error"_qs));
        QCOMPARE(names(stack.banners()), QStringList { u"StoreBanner"_qs });
    }

    void bannersStayWithinReachOverASheet_data()
    {
        QTest::addColumn<QList<Shows>>("before");
        QTest::addColumn<QList<Shows>>("meanwhile");
        QTest::addColumn<int>("cardHeight");
        const QList<Shows> none;
        QTest::newRow("error told over the sheet") << none << QList { Shows::error } << 200;
        QTest::newRow("store problem told over the sheet") << none << QList { Shows::store } << 200;
        QTest::newRow("error there before the sheet") << QList { Shows::error } << none << 200;
        QTest::newRow("store problem there before the sheet") << QList { Shows::store } << none << 200;
        QTest::newRow("both, the error told over the sheet") << QList { Shows::store } << QList { Shows::error } << 200;
        // At the window's smallest, a card that leaves room above it for one banner only.
        QTest::newRow("both, over a tall card") << QList { Shows::store } << QList { Shows::error } << 440;
    }

    // The store problem and the dictation's error, told before a sheet covers the window or while
    // it does, are seen undimmed above it, clear of its card and of each other, and their buttons
    // are reached by Tab and by a click; when the sheet goes each is back in its place in the stack.
    void bannersStayWithinReachOverASheet()
    {
        QFETCH(QList<Shows>, before);
        QFETCH(QList<Shows>, meanwhile);
        QFETCH(int, cardHeight);
        AppStateRig rig;
        AppState &state = prepare(rig, Setup {});
        AppRouter router;
        MainWindowView view(state, router, UserIdentity([] { return u"Alex Morgan"_qs; }),
            MainWindowScreens::placeholders(), std::function<void()> {});
        view.resize(view.minimumSize());
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const auto tellAll = [&state](const QList<Shows> &all) {
            for (Shows shows : all)
                tell(state, shows, shows == Shows::store ? kStoreMessage : u"Didn't catch that. Try again."_qs);
        };
        const auto placeOf
            = [&view](const QWidget *widget) { return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size()); };
        const auto shownBanners = [&view] {
            QList<Banner *> shown;
            for (QWidget *widget : view.banners()->banners())
                shown.append(qobject_cast<Banner *>(widget));
            return shown;
        };
        // On the screen where it lies, undimmed (once faded in), and what a click there reaches.
        const auto seen = [&view, &placeOf](Banner *banner) {
            const QRect at = placeOf(banner);
            QWidget *hit = view.childAt(at.center());
            return banner->isVisible() && view.rect().contains(at) && hit
                && (hit == banner || banner->isAncestorOf(hit))
                && view.grab().toImage().pixelColor(at.center().x(), at.top() + 3)
                == Banner::background(banner->tone());
        };
        tellAll(before);
        QList<QRect> places;
        for (Banner *banner : shownBanners()) {
            QTRY_VERIFY(seen(banner));
            places.append(placeOf(banner));
        }

        auto *sheet = new Form(&view, cardHeight);
        sheet->open();
        QTRY_VERIFY(sheet->field->hasFocus());
        tellAll(meanwhile);
        const QList<Banner *> shown = shownBanners();
        QCOMPARE(shown.size(), before.size() + meanwhile.size());
        const QRect card = placeOf(sheet);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QTRY_VERIFY2(seen(shown.at(i)), qPrintable(shown.at(i)->text()));
            QVERIFY(!placeOf(shown.at(i)).intersects(card));
            if (i > 0)
                QVERIFY(placeOf(shown.at(i - 1)).bottom() < placeOf(shown.at(i)).top());
        }
        // Tab goes round the sheet's controls and the banners' buttons, never to the window behind.
        QSet<QWidget *> buttons { sheet->field, sheet->done };
        for (Banner *banner : shown) {
            if (banner->dismissButton())
                buttons.insert(banner->dismissButton());
        }
        QSet<QWidget *> tabbed;
        for (qsizetype i = 0; i < 2 * buttons.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            tabbed.insert(QApplication::focusWidget());
        }
        QCOMPARE(tabbed, buttons);

        // The sheet gone, each is back in the stack, where it was before the sheet came.
        sheet->reject();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QTRY_VERIFY(seen(shown.at(i)));
            QVERIFY(view.banners()->isAncestorOf(shown.at(i)));
            QVERIFY(placeOf(view.banners()).contains(placeOf(shown.at(i))));
            if (i < places.size())
                QCOMPARE(placeOf(shown.at(i)), places.at(i));
        }

        // Under another sheet, the store problem's Dismiss takes a click, and the sheet stays.
        auto *again = new Form(&view, cardHeight);
        again->open();
        QTRY_VERIFY(again->field->hasFocus());
        for (Banner *banner : shown) {
            QTRY_VERIFY(seen(banner));
            if (QAbstractButton *dismiss = banner->dismissButton())
                QTest::mouseClick(dismiss, Qt::LeftButton);
        }
        QCOMPARE(state.storeRecoveryMessage(), std::nullopt);
        QVERIFY(again->isVisible());
        QVERIFY(!names(view.banners()->banners()).contains(u"StoreBanner"_qs));
        again->reject();
    }

    void hasBannersFollowsTheConsentAnswer()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .onboarded = true });
        QVERIFY(state.hasBanners());
        QSignalSpy changed(&state, &AppState::hasBannersChanged);
        rig.defaults.setValue(u"analyticsDecided"_qs, true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!state.hasBanners());
        rig.defaults.setValue(u"shareAnonymousCounts"_qs, true); // another key: nothing
        rig.defaults.remove(u"analyticsDecided"_qs);
        QCOMPARE(changed.count(), 2);
        QVERIFY(state.hasBanners());
        // Each input on its own turns it on; equal writes say nothing.
        rig.defaults.setValue(u"analyticsDecided"_qs, true);
        state.setNotice(u"x"_qs);
        state.setNotice(u"x"_qs);
        QCOMPARE(changed.count(), 4);
        state.setNotice(std::nullopt);
        state.hotkeyManager().unregister();
        QCOMPARE(changed.count(), 6);
        QVERIFY(state.hasBanners());
    }

    void bannerHeightFollowsItsLines_data()
    {
        QTest::addColumn<Shows>("shows");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        // One line at the window's usual width, yet long enough that the text's own size hint
        // would have it take two or three.
        const QString oneLine = DictationFlow::lostRecordingMessage;
        QTest::newRow("success notice") << Shows::successNotice << oneLine << 1100 << false;
        QTest::newRow("failure notice") << Shows::failureNotice << oneLine << 1100 << false;
        QTest::newRow("loss notice") << Shows::lossNotice << oneLine << 1100 << false;
        QTest::newRow("error") << Shows::error << oneLine << 1100 << false;
        QTest::newRow("store") << Shows::store << oneLine << 1100 << false;
        QTest::newRow("error, short") << Shows::error << u"Didn't catch that. Try again."_qs << 1100 << false;
        // At the window's narrowest, a text that does not fit on one line.
        const QString threeLosses = QStringList(3, oneLine).join(u'\n');
        const QString twoSentences = oneLine + u' ' + oneLine;
        QTest::newRow("three losses, narrowest") << Shows::lossNotice << threeLosses << 960 << true;
        QTest::newRow("long error, narrowest") << Shows::error << twoSentences << 960 << true;
        QTest::newRow("long store message, narrowest") << Shows::store << twoSentences << 960 << true;
        QTest::newRow("long success notice, narrowest") << Shows::successNotice << twoSentences << 960 << true;
    }

    // Every banner of one line is as tall as any other, whatever its tone and whether it can be
    // dismissed; a text that wraps adds its lines, no more, and shows whole.
    void bannerHeightFollowsItsLines()
    {
        QFETCH(Shows, shows);
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(bool, wraps);
        const BannerInWindow reference(Shows::successNotice, u"Voice set to Casual."_qs, width);
        QVERIFY(reference.text);
        const int line = reference.textHeight();
        const int dismiss = reference.banner->dismissButton()->height();
        // Above and below the row, which is at least as tall as the dismiss button.
        const int padding = reference.banner->height() - qMax(line, dismiss);

        const BannerInWindow shown(shows, message, width);
        QVERIFY(shown.text);
        QCOMPARE(shown.banner->width(), reference.banner->width());
        const int textHeight = shown.textHeight();
        QCOMPARE(textHeight > line, wraps);
        QVERIFY2(shown.text->height() >= textHeight,
            qPrintable(u"text %1 px high in %2 px"_qs.arg(textHeight).arg(shown.text->height())));
        if (!wraps)
            QCOMPARE(shown.banner->height(), reference.banner->height());
        QCOMPARE(shown.banner->height(), qMax(textHeight, dismiss) + padding);
    }

    void keyboardAndNames()
    {
        AppStateRig rig;
        AppState &state = prepare(rig, Setup { .microphone = false, .notice = true });
        BannerStack stack(state, {});
        stack.resize(1000, stack.sizeHint().height());
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        ReadinessBanner *banner = readiness(stack);
        for (PillButton *pill : banner->buttons()) {
            QCOMPARE(QAccessible::queryAccessibleInterface(pill)->text(QAccessible::Name), pill->text());
            QCOMPARE(pill->focusPolicy(), Qt::StrongFocus);
        }
        auto *notice = qobject_cast<Banner *>(stack.banners().last());
        QAbstractButton *dismiss = notice->dismissButton();
        QCOMPARE(QAccessible::queryAccessibleInterface(dismiss)->text(QAccessible::Name), u"Dismiss"_qs);
        QCOMPARE(dismiss->focusPolicy(), Qt::StrongFocus);
        dismiss->setFocus();
        QTest::keyClick(dismiss, Qt::Key_Space);
        QCOMPARE(state.notice(), std::nullopt);
    }
};

QTEST_MAIN(TestMainWindowBanners)
#include "tst_MainWindowBanners.moc"
