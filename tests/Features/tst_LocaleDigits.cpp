/*
 * Renders numbers in Arabic and Persian and checks that the digits written all come from the
 * expected script. Each data row pairs a figure with a locale and that locale's zero character.
 * The test sets the default locale first, then has textsOf build the object or application that
 * writes the figure, so the texts are made under that locale. The digits are then reduced to their
 * zero for comparison, and cleanup puts the C locale back so that one row cannot colour the next.
 */
#include "Features/Dictionary/DictionaryView.h"
#include "Features/History/SessionDetailView.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Features/Settings/SettingsSection.h"
#include "Features/Settings/SettingsView.h"
#include "Models/DictionaryEntry.h"
#include "Models/FetchDescriptor.h"
#include "Utilities/Animation.h"
#include "Utilities/BrandLabel.h"
#include "support/EveryScreen.h"
#include "support/FakeClock.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

// Every figure the screens write, in the digits of the user's locale: in Arabic and Persian none
// stands in Latin digits beside the locale's own.
namespace {

enum class Figure { setupStep, dictionary, sessionDetail, savedDictations, overlayClock, quitQuestion };

// The texts of the labels inside `widget` that show, and of the choices of its drop-down lists.
QStringList shownTexts(const QWidget *widget)
{
    QStringList texts;
    // findChildren also returns widgets on hidden pages, so visibility is tested for each label
    // and list.
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    for (const QComboBox *list : widget->findChildren<QComboBox *>()) {
        if (!list->isVisible())
            continue;
        // Every choice is read, not just the current one, because the others show only once the
        // list is opened.
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
    }
    return texts;
}

// The window's view of this kind once it is shown, null when it is not within 10 s.
template <typename View> View *shown(MainWindow &window)
{
    View *view = nullptr;
    // The search is repeated on each poll because the view may not exist until the event loop has
    // handled the navigation. The assignment inside the condition leaves the pointer in `view` for
    // the return below.
    if (!QTest::qWaitFor([&] { return (view = window.findChild<View *>()) && view->isVisible(); }, 10000))
        return nullptr;
    // One more pass lets events queued while the view was appearing take effect before its texts
    // are read.
    QApplication::processEvents();
    return view;
}

// The texts that hold `figure`, on the real main window where the figure is on a screen.
QStringList textsOf(Figure figure)
{
    // The clock and the quit question need no main window, so these two figures return before the
    // costly rig is built.
    if (figure == Figure::overlayClock) {
        FakeClock clock;
        ElapsedClock shownClock(clock.now(), clock, QApplication::font(), Qt::black);
        // Moving the fake clock on by 63 s gives a time of one minute and three seconds without
        // waiting. The static format and the widget's own text are both returned, so both are
        // checked.
        clock.advance(std::chrono::seconds(63));
        return { ElapsedClock::format(clock.now().addSecs(-63), clock.now()), shownClock.text() };
    }
    if (figure == Figure::quitQuestion) {
        AppState::UnsavedWork unsaved;
        unsaved.dictations = 3;
        return { TavroScenes::quitQuestionMessage(unsaved) };
    }

    // A fresh application for each row, built after the caller has set the locale. `screens` is
    // made from `rig`, so it is declared second and destroyed first.
    TavroAppRig rig;
    EveryScreen screens(rig);
    MainWindow &window = screens.window();
    TavroApp &app = screens.app();
    // The setup step has to be read before onboarding is marked complete below, while the window's
    // content is still the OnboardingView.
    if (figure == Figure::setupStep) {
        auto *setup = qobject_cast<OnboardingView *>(window.contentView());
        setup->flow().setCurrentStep(int(OnboardingFlow::Step::microphone));
        QApplication::processEvents();
        QStringList eyebrows;
        for (const OnboardingHeading *heading : setup->findChildren<OnboardingHeading *>()) {
            if (heading->isVisible())
                eyebrows << heading->eyebrowLabel()->text();
        }
        return eyebrows;
    }
    app.appState().setHasCompletedOnboarding(true);
    switch (figure) {
    case Figure::dictionary: {
        // The words run from "Kanbana" to "Kanbane". They are told apart by letters because a
        // Latin digit in a word would itself fail the check.
        for (int i = 0; i < 5; ++i)
            screens.context().insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(),
                u"Kanban%1"_qs.arg(QChar(u'a' + i)), std::nullopt, std::nullopt, QDateTime::currentDateTime()));
        screens.context().save();
        app.router().go(AppRouter::Tab::dictionary);
        auto *view = shown<DictionaryView>(window);
        return view ? shownTexts(view) : QStringList();
    }
    case Figure::sessionDetail: {
        // The first stored session is opened, so the store must already hold at least one at this
        // point; constFirst on an empty list is not allowed.
        const QList<std::shared_ptr<DictationSession>> sessions
            = screens.context().fetch<DictationSession>(FetchDescriptor<DictationSession>());
        app.router().go(AppRouter::Tab::history);
        app.router().setSelectedSessionID(sessions.constFirst()->id());
        auto *view = shown<SessionDetailView>(window);
        return view ? QStringList { view->wordCountLabel()->text(), view->speechLengthLabel()->text() } : QStringList();
    }
    case Figure::savedDictations: {
        app.router().go(AppRouter::Tab::settings);
        auto *view = shown<SettingsView>(window);
        if (!view)
            return {};
        view->choose(SettingsSection::privacy);
        QApplication::processEvents();
        return shownTexts(view);
    }
    // Reached by no figure in use: the three without a case here have returned above.
    default:
        return {};
    }
}

} // namespace

class TestLocaleDigits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AnimationClock::shared().pin(); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void figuresAreInTheLocalesDigits_data();
    void figuresAreInTheLocalesDigits();
};

void TestLocaleDigits::figuresAreInTheLocalesDigits_data()
{
    // The enum travels as an int, a type Qt Test can already store in a column, and is cast back
    // in the test.
    QTest::addColumn<int>("figure");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QChar>("zero");
    const QList<std::pair<QString, Figure>> figures {
        { u"setup step heading"_qs, Figure::setupStep },
        { u"Dictionary, your words"_qs, Figure::dictionary },
        { u"session detail, words and speech"_qs, Figure::sessionDetail },
        { u"Privacy & history, saved dictations and how long they are kept"_qs, Figure::savedDictations },
        { u"card overlay clock"_qs, Figure::overlayClock },
        { u"quit question"_qs, Figure::quitQuestion },
    };
    for (const auto &[name, figure] : figures) {
        // U+0660 and U+06F0 are the zeros of two separate digit blocks, so Arabic digits in a
        // Persian row fail just as Latin ones do.
        QTest::addRow("%s, Arabic", qPrintable(name)) << int(figure) << u"ar_EG"_qs << QChar(0x0660);
        QTest::addRow("%s, Persian", qPrintable(name)) << int(figure) << u"fa_IR"_qs << QChar(0x06F0);
    }
}

void TestLocaleDigits::figuresAreInTheLocalesDigits()
{
    QFETCH(int, figure);
    QFETCH(QString, locale);
    QFETCH(QChar, zero);
    QLocale::setDefault(QLocale(locale));
    const QStringList texts = textsOf(Figure(figure));
    int digits = 0;
    for (const QString &text : texts) {
        for (const QChar c : text) {
            if (!c.isDigit())
                continue;
            ++digits;
            // Decimal digits lie in order from their zero, so taking the value from the code gives
            // the zero of the script. Arabic three, U+0663, gives U+0660 and passes; Latin "3",
            // U+0033, gives U+0030 and fails.
            QVERIFY2(QChar(char16_t(c.unicode() - c.digitValue())) == zero, qPrintable(text));
        }
    }
    // Without this an empty list would pass unnoticed, as when a view never appeared or the text
    // holds no digit at all.
    QVERIFY2(digits > 0, qPrintable(texts.join(u" | "_qs)));
}

QTEST_MAIN(TestLocaleDigits)
#include "tst_LocaleDigits.moc"
