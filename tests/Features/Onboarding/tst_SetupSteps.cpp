/*
 * Drives the onboarding view step by step over test doubles and checks what each step shows,
 * stores and lets the user do. SetupRig prepares permissions, voices and the saved step, and then
 * opens the view, because the view takes its starting step from the stored defaults. From there a
 * test changes AppState, clicks or types, or moves the fake clock, and reads the result from the
 * widgets, the flow and the defaults. Text goes from the display's output to the flow's result at
 * once and into the test box after a delay on that clock.
 */
#include "App/AppState.h"
#include "Features/Onboarding/DictationStatusLine.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingTryOutSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Onboarding/OnboardingVoiceStep.h"
#include "Features/Onboarding/ShortcutPanel.h"
#include "Features/Onboarding/TryItCard.h"
#include "Features/Settings/PresetChip.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/KeyCap.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/Spinner.h"
#include "Utilities/StatusDot.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"
#include "support/TryItDeliveries.h"
#include "support/VoiceRecords.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// The setup on screen at a step, over an AppState on doubles with the built-in voices and one
// of the user's own ("Standup", sorted after them); `granted` says which of the microphone (m)
// and accessibility (a) are allowed.
struct SetupRig
{
    // The order of these members matters: the prompt is built from app.defaults, so app comes
    // first, and the view comes last so that it is destroyed before the state, prompt and clock it
    // was given.
    AppStateRig app;
    SignedInBackend account;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
    AppState *state = nullptr;
    std::shared_ptr<Persona> custom;
    std::unique_ptr<OnboardingView> view;

    // The doubles are set up before the AppState exists, so it finds them as the test wants them
    // from its first look. A test that needs a permission to change later sets the double
    // afterwards and asks for a new check, as shortcutTakenByAnotherApp() does.
    explicit SetupRig(int step, const QString &granted = u"ma"_qs, int customVoices = 1, bool refused = false)
    {
        // With accessibility allowed the shortcut registers without a click, so a refusal has to
        // be known to the input double before the AppState is made.
        if (refused)
            app.input.failing.insert(KeyCombo { 61, 0 });
        // One letter covers two cards: m opens the microphone and also marks the speech model as
        // installed, so a rig given just "a" has neither.
        app.microphone.opens = granted.contains(u'm');
        app.speechModel.installed = granted.contains(u'm');
        app.accessibility.trusted = granted.contains(u'a');
        // The view resumes at this step, so the value must be stored before the view is built.
        app.defaults.setValue(OnboardingFlow::lastStepKey, step);
        state = &app.make();
        ModelContext &context = app.openStore();
        state->seedDefaultPersonasIfNeeded();
        // Four custom voices, for example, become Standup, Voice 1, Voice 2 and Voice 3 with sort
        // orders 100 to 103, which places them after the built-in ones.
        for (int i = 0; i < customVoices; ++i) {
            auto voice = customVoice(i == 0 ? u"Standup"_qs : u"Voice %1"_qs.arg(i), u"Short lines."_qs, 100 + i);
            context.insert(voice);
            if (i == 0)
                custom = voice;
        }
        context.save();
        // The rig starts with no voice, so the card marked at first is "Just tidy up" as long as
        // the mode is not raw.
        state->chooseVoice(nullptr);
        view
            = std::make_unique<OnboardingView>(*state, account.signedOut(), prompt, app.defaults, app.clock, processes);
        view->resize(1200, 860);
        view->show();
        view->activateWindow();
        // Keyboard and focus checks depend on an active window; one that is merely shown may not
        // receive the focus yet.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    OnboardingFlow &flow() const { return view->flow(); }
    VoiceChoiceModel &choices() const { return *view->voiceStep()->choices(); }
    // Looks through the stored voices by name, the user's own included, and gives null when none
    // matches.
    std::shared_ptr<Persona> builtIn(const QString &name) const
    {
        for (const auto &voice : state->modelContext()->fetch<Persona>())
            if (voice->name() == name)
                return voice;
        return nullptr;
    }
    // Collects names and not just a row, so that two marked cards, or none, show up as a wrong
    // list. The order is that of the rows.
    QStringList marked() const
    {
        QStringList names;
        for (int row = 0; row < choices().rowCount(); ++row)
            if (choices().index(row).data(VoiceChoiceModel::SelectedRole).toBool())
                names << choices().index(row).data().toString();
        return names;
    }
    // Publishes one dictation result. The clock is left alone, so the text reaches the flow now,
    // and a caller that wants it in the box has to advance by appendDelay afterwards.
    void deliver(const QString &clean, const QString &delivered) const
    {
        // Clearing the output in between makes a second delivery of the same text a change again.
        state->display().setOutput(std::nullopt);
        state->display().setOutput(CompositionResponse { delivered, clean, std::nullopt, std::nullopt }, delivered);
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot with a _data partner once for each row of
// its table. Every test builds its own rig instead of sharing one.
class TestSetupSteps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void voiceMarks_data();
    void voiceMarks();
    void wordForWordStoresRawOnEveryClick();
    void aVoiceTurnsRawIntoClean();
    void voiceCardSamples();
    void noVoicesLeavesTheTwoFixedCards();
    void voicesAreReadInPagesBySortOrder();
    void cardsAreChosenWithArrowsAndSpace();
    void voiceCardsLieInTwoColumns_data();
    void voiceCardsLieInTwoColumns();
    void aCardIsReadFocusedOnlyWhileTheCardsHaveTheKeyboard();
    void everyStepFitsTheSmallestWindow_data();
    void everyStepFitsTheSmallestWindow();
    void restartHintSitsBelowTheInstructions();
    void focusRingTakesTheCardsShape_data();
    void focusRingTakesTheCardsShape();
    void setupStatus_data();
    void setupStatus();
    void testStepInstructionAndChip();
    void placeholderAndFocusRing();
    void panelBodyFollowsTheMode();
    void presetChangeWhileRegisteredRegistersAgain();
    void whileRecordingTheShortcutIsNotActive_data();
    void whileRecordingTheShortcutIsNotActive();
    void activateNeedsMicrophoneAndAccessibility_data();
    void activateNeedsMicrophoneAndAccessibility();
    void shortcutTakenByAnotherApp();
    void deliveredTextReachesTheBoxOnce_data();
    void deliveredTextReachesTheBoxOnce();
};

// Nine rows, three modes by three voices. Raw marks "Word for word" whatever the voice, so
// raw-Casual expects that card, while clean-Casual expects Casual and clean-none expects "Just
// tidy up".
void TestSetupSteps::voiceMarks_data()
{
    QTest::addColumn<OutputMode>("mode");
    QTest::addColumn<QString>("voice"); // empty: none
    QTest::addColumn<QStringList>("marked");
    const QStringList voices { QString(), u"Casual"_qs, u"Standup"_qs };
    for (const OutputMode mode : { OutputMode::raw, OutputMode::clean, OutputMode::structured }) {
        for (const QString &voice : voices) {
            QStringList marked;
            if (mode == OutputMode::raw)
                marked << u"Word for word"_qs;
            else
                marked << (voice.isEmpty() ? u"Just tidy up"_qs : voice);
            QTest::addRow("%s-%s", qPrintable(rawValue(mode)), voice.isEmpty() ? "none" : qPrintable(voice))
                << mode << voice << marked;
        }
    }
}

void TestSetupSteps::voiceMarks()
{
    QFETCH(OutputMode, mode);
    QFETCH(QString, voice);
    QFETCH(QStringList, marked);
    SetupRig rig(4);
    if (!voice.isEmpty())
        rig.state->chooseVoice(voice == u"Standup"_qs ? rig.custom : rig.builtIn(voice));
    // Set after the voice, so that the row's mode is in force whatever choosing a voice does to
    // it.
    rig.state->setSelectedOutputMode(mode);
    QCOMPARE(rig.marked(), marked);
    // The list's selection, which assistive technology reads, is the marked card.
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    const QModelIndexList selected = cards->selectionModel()->selectedIndexes();
    // One selected index is required as well: the model's marks and the view's selection are
    // separate and could drift apart.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data().toString(), marked.first());
}

// The second click lands on a card that is already marked and must still store the mode, so the
// test counts writes and does not just compare the final value.
void TestSetupSteps::wordForWordStoresRawOnEveryClick()
{
    SetupRig rig(4);
    rig.state->chooseVoice(rig.builtIn(u"Casual"_qs));
    QSignalSpy writes(&rig.app.defaults, &UserDefaults::valueChanged);
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    const QModelIndex wordForWord = rig.choices().index(VoiceChoiceModel::wordForWordRow);
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(wordForWord).center());
        QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs).value_or(QString()), u"raw"_qs);
    }
    int rawWrites = 0;
    for (const QList<QVariant> &write : writes)
        rawWrites += write.first().toString() == u"outputMode"_qs;
    QCOMPARE(rawWrites, 2);
    QCOMPARE(rig.marked(), QStringList { u"Word for word"_qs });
    // The voice stays active underneath.
    QCOMPARE(rig.state->effectivePersona()->name(), u"Casual"_qs);
}

// Choosing through the model sets the voice and, when the mode was raw, moves it to clean; both
// AppState and the stored value are checked.
void TestSetupSteps::aVoiceTurnsRawIntoClean()
{
    SetupRig rig(4);
    rig.state->updateOutputMode(OutputMode::raw);
    // The two fixed cards take rows 0 and 1 and the built-in voices 2 to 5, which makes this row
    // 6.
    const int standup = VoiceChoiceModel::fixedRows + 4; // after the four built-in voices
    QCOMPARE(rig.choices().index(standup).data().toString(), u"Standup"_qs);
    rig.choices().choose(standup);
    QCOMPARE(rig.state->selectedOutputMode(), OutputMode::clean);
    QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs).value_or(QString()), u"clean"_qs);
    QCOMPARE(rig.marked(), QStringList { u"Standup"_qs });
    // The tidy card stands for no voice, so choosing it has to clear the persona and leave a mode
    // that marks this card.
    rig.choices().choose(VoiceChoiceModel::tidyRow);
    QVERIFY(!rig.state->effectivePersona());
    QCOMPARE(rig.marked(), QStringList { u"Just tidy up"_qs });
}

void TestSetupSteps::voiceCardSamples()
{
    SetupRig rig(4, u"ma"_qs, 2);
    VoiceChoiceModel &choices = rig.choices();
    QHash<QString, QString> samples;
    for (int row = 0; row < choices.rowCount(); ++row)
        samples.insert(
            choices.index(row).data().toString(), choices.index(row).data(VoiceChoiceModel::SampleRole).toString());
    QCOMPARE(samples.value(u"Word for word"_qs),
        u"um so basically we need to push the launch to the twentieth because billing isn't done"_qs);
    QCOMPARE(samples.value(u"Casual"_qs),
        u"So basically we need to push the launch to the 20th because billing isn't done."_qs);
    QVERIFY(samples.value(u"Creative"_qs).endsWith(u" \U0001F680"_qs));
    // A name the table does not know shows the voice's own description.
    QCOMPARE(samples.value(u"Standup"_qs), u"Short lines."_qs);

    // An empty description: an empty sample line on a card that keeps its least height.
    rig.custom->setPersonaDescription(QString());
    // The new description is expected in the card once it is saved; the row's index is fetched
    // after that, since a model index should not be kept across a change of the model.
    rig.state->modelContext()->save();
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    const QModelIndex standup = choices.index(VoiceChoiceModel::fixedRows + 4);
    QCOMPARE(standup.data().toString(), u"Standup"_qs);
    QCOMPARE(standup.data(VoiceChoiceModel::SampleRole).toString(), QString());
    // The hint includes the gap between cards, hence least height plus spacing.
    QCOMPARE(cards->itemDelegate()->sizeHint(QStyleOptionViewItem(), standup).height(),
        VoiceCardDelegate::minimumHeight + VoiceCardDelegate::spacing);
    // Two cards side by side.
    const QRect first = cards->visualRect(choices.index(0));
    const QRect second = cards->visualRect(choices.index(1));
    QCOMPARE(first.top(), second.top());
    QVERIFY(second.left() > first.right());
}

// Here the store is opened but not seeded, unlike in SetupRig, so the list has just its fixed
// cards and no further page to read. The step stands alone, without the view around it.
void TestSetupSteps::noVoicesLeavesTheTwoFixedCards()
{
    AppStateRig app;
    AppState &state = app.make();
    app.openStore();
    OnboardingVoiceStep step(state);
    QCOMPARE(step.choices()->rowCount(), 2);
    QVERIFY(!step.choices()->canFetchMore({}));
    QCOMPARE(step.choices()->index(0).data().toString(), u"Word for word"_qs);
    QCOMPARE(step.choices()->index(1).data().toString(), u"Just tidy up"_qs);
}

void TestSetupSteps::voicesAreReadInPagesBySortOrder()
{
    AppStateRig app;
    AppState &state = app.make();
    ModelContext &context = app.openStore();
    // Two full pages and five voices over, so the last page is a short one: the list grows from 2
    // plus one page to 2 plus two pages and ends at 2 plus count.
    const int count = int(VoiceChoiceModel::pageSize) * 2 + 5;
    // Stored in reverse: the list goes by sort order, not by when they were stored.
    for (int i = count - 1; i >= 0; --i)
        context.insert(customVoice(u"Voice %1"_qs.arg(i), QString(), i));
    context.save();
    VoiceChoiceModel model(state);
    QCOMPARE(model.rowCount(), 2 + int(VoiceChoiceModel::pageSize));
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 2 + 2 * int(VoiceChoiceModel::pageSize));
    while (model.canFetchMore({}))
        model.fetchMore({});
    QCOMPARE(model.rowCount(), 2 + count);
    // Voice 0 was stored last and must still come first, at row 2, which shows that the sort order
    // decides.
    for (int i = 0; i < count; ++i)
        QCOMPARE(model.voice(2 + i)->sortOrder(), qint64(i));
    // A new voice saved elsewhere shows.
    context.insert(customVoice(u"Late"_qs, QString(), -1));
    // Sort order -1 goes before 0, so the new voice takes row 2. The test makes no call on the
    // model: saving the context has to be enough for it to show.
    context.save();
    QCOMPARE(model.voice(2)->name(), u"Late"_qs);
}

void TestSetupSteps::cardsAreChosenWithArrowsAndSpace()
{
    SetupRig rig(4);
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    cards->setFocus();
    // Row 0 is the top left card. Right goes to row 1, and Down moves by a whole line of two, to
    // row 3.
    cards->setCurrentIndex(rig.choices().index(0));
    QTest::keyClick(cards, Qt::Key_Right); // Just tidy up
    QTest::keyClick(cards, Qt::Key_Down); // the card under it: Casual
    QCOMPARE(cards->currentIndex().data().toString(), u"Casual"_qs);
    // Moving does not choose.
    QCOMPARE(rig.marked(), QStringList { u"Just tidy up"_qs });
    QTest::keyClick(cards, Qt::Key_Space);
    QCOMPARE(rig.marked(), QStringList { u"Casual"_qs });
    QCOMPARE(rig.state->effectivePersona()->name(), u"Casual"_qs);
    QCOMPARE(cards->selectionModel()->selectedIndexes().first().data().toString(), u"Casual"_qs);
}

void TestSetupSteps::voiceCardsLieInTwoColumns_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("customVoices");
    // One custom voice gives 2 + 4 + 1 = 7 cards, an odd number, so the last one stands alone in
    // the left column.
    QTest::newRow("first size") << QSize(1200, 860) << 1;
    QTest::newRow("large") << QSize(1600, 1000) << 1;
    QTest::newRow("smallest") << QSize(960, 640) << 1;
    QTest::newRow("first size, many voices") << QSize(1200, 860) << 12;
    QTest::newRow("large, many voices") << QSize(1600, 1000) << 30;
}

void TestSetupSteps::voiceCardsLieInTwoColumns()
{
    QFETCH(QSize, window);
    QFETCH(int, customVoices);
    SetupRig rig(4, u"ma"_qs, customVoices);
    rig.view->resize(window);
    // The first round of events applies the new size, and the second handles layout requests the
    // first one posted.
    QApplication::processEvents();
    QApplication::processEvents();
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    QAbstractItemModel *model = cards->model();
    // The viewport's width leaves out the scroll bar. Were it 600 with a spacing of 10, a card
    // would have to be wider than (600 - 20) / 2 - 10 = 280.
    const int width = cards->viewport()->width();
    const int rows = model->rowCount();
    // The fixed cards and the built-in voices make six; without this an empty list would pass the
    // loop unchecked.
    QVERIFY(rows >= 6);
    for (int row = 0; row < rows; ++row) {
        const QRect card = cards->visualRect(model->index(row, 0));
        const QString where = u"card %1 at %2,%3 %4x%5 in %6"_qs.arg(row)
                                  .arg(card.x())
                                  .arg(card.y())
                                  .arg(card.width())
                                  .arg(card.height())
                                  .arg(width);
        // Each card takes one of two equal columns that share the list's width.
        QVERIFY2(card.width() > (width - 2 * VoiceCardDelegate::spacing) / 2 - VoiceCardDelegate::spacing,
            qPrintable(where));
        QVERIFY2(card.left() >= 0 && card.right() < width, qPrintable(where));
        // Odd rows are the right column: row 5 must share its top with row 4 and begin past its
        // right edge.
        if (row % 2 == 1) {
            const QRect left = cards->visualRect(model->index(row - 1, 0));
            QVERIFY2(left.top() == card.top() && card.left() > left.right(), qPrintable(where));
        } else {
            QVERIFY2(card.left() < width / 4, qPrintable(where));
        }
    }
    // A list that runs past its bottom scrolls, and a list that fits does not.
    const QRect last = cards->visualRect(model->index(rows - 1, 0));
    // QRect::bottom() is the last line of pixels inside the rectangle, so a value equal to the
    // viewport's height is already past its end.
    const bool runsPast = last.bottom() >= cards->viewport()->height();
    QCOMPARE(cards->verticalScrollBar()->maximum() > 0, runsPast);
    QVERIFY(cards->verticalScrollBar()->isVisible());
}

void TestSetupSteps::aCardIsReadFocusedOnlyWhileTheCardsHaveTheKeyboard()
{
    SetupRig rig(4);
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    // Asks the list's accessible children, as a screen reader would, and returns the names of
    // those that report the focus.
    const auto focusedCards = [cards] {
        QStringList focused;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(cards);
        for (int i = 0; i < list->childCount(); ++i) {
            if (list->child(i)->state().focused)
                focused << list->child(i)->text(QAccessible::Name);
        }
        return focused;
    };
    // The keyboard comes in on the marked card.
    cards->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(cards->hasFocus());
    QCOMPARE(focusedCards(), rig.marked());
    QTest::keyClick(cards, Qt::Key_Right);
    QCOMPARE(focusedCards().size(), 1);
    // Gone elsewhere, no card says it has it.
    rig.view->continueButton()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(rig.view->continueButton()->hasFocus());
    QCOMPARE(focusedCards(), QStringList());
}

void TestSetupSteps::restartHintSitsBelowTheInstructions()
{
    SetupRig rig(2, u"m"_qs);
    // At the smallest size the instructions and the hint have the least room, which is where an
    // overlap would show.
    rig.view->resize(rig.view->minimumSize());
    OnboardingAccessibilityStep *step = rig.view->accessibilityStep();
    // With accessibility not allowed, this click is what leads to the hint; it may appear later,
    // so the test waits for it and then lets the layout finish.
    step->card()->button()->click();
    QTRY_VERIFY(step->restartHint()->isShowing());
    QCoreApplication::processEvents();
    // Hidden labels are skipped, since a text may exist in the step without being shown; null
    // means no visible label begins that way.
    const auto labelled = [step](const QString &start) -> QWidget * {
        for (BrandLabel *label : step->findChildren<BrandLabel *>()) {
            if (label->isVisible() && label->text().startsWith(start))
                return label;
        }
        return nullptr;
    };
    QWidget *third = labelled(u"Come back here."_qs);
    QWidget *hint = labelled(u"Switched it on but nothing happened?"_qs);
    QVERIFY(third && hint);
    // The whole third line (its number included) and the hint's first line, 10 apart.
    const int thirdBottom = third->parentWidget()->mapTo(step, QPoint(0, third->parentWidget()->height())).y();
    // Both positions are mapped into the step before they are compared. A third line that ends at
    // 300 needs the hint to start at 310.
    const int hintTop = hint->mapTo(step, QPoint()).y();
    QCOMPARE(hintTop - thirdBottom, 10);
    // Both begin at the instructions' inset.
    QCOMPARE(hint->mapTo(step, QPoint()).x(), third->parentWidget()->mapTo(step, QPoint()).x());
}

void TestSetupSteps::focusRingTakesTheCardsShape_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("a card not chosen") << 2;
    QTest::newRow("the chosen card") << 1; // Just tidy up
}

void TestSetupSteps::focusRingTakesTheCardsShape()
{
    QFETCH(int, row);
    SetupRig rig(4);
    rig.view->resize(rig.view->minimumSize().expandedTo(QSize(760, 560)));
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    cards->setFocus();
    // Set after the focus, so that the row under test, not the place where the keyboard came in,
    // is the current card.
    cards->setCurrentIndex(rig.choices().index(row));
    QTRY_VERIFY(cards->hasFocus());
    const QImage image = cards->viewport()->grab().toImage();
    // Positions are in widget units and the image in device pixels: at a ratio of 2 the point 10,4
    // is read at 20,8.
    const qreal ratio = image.devicePixelRatio();
    const QRect card = cards->visualRect(rig.choices().index(row));
    // Lines crossed walking in from the card's edge: from its top-left corner along the diagonal,
    // and from the middle of its left side, before any of its contents.
    const auto linesCrossed = [&](QPoint from, QPoint step, int steps) {
        int lines = 0;
        bool inLine = false;
        QColor colour;
        // A line is counted on entry, when the pixel before was not part of one; a line three
        // pixels thick therefore counts once.
        for (int i = 0; i < steps; ++i) {
            const QPoint at = (from + step * i) * ratio;
            // The threshold is 765 - 150 = 615: a grey of 200 sums to 600 and is a line, a grey of
            // 210 sums to 630 and is not.
            const QColor pixel = image.pixelColor(at);
            // Around the card the list is see-through; on it, a line is anything well off white.
            const bool line = pixel.alpha() > 128 && pixel.red() + pixel.green() + pixel.blue() < 3 * 255 - 150;
            if (line && !inLine) {
                ++lines;
                colour = pixel;
            }
            // The line's own colour: its darkest pixel, not an antialiased edge.
            if (line && pixel.red() + pixel.green() + pixel.blue() < colour.red() + colour.green() + colour.blue())
                colour = pixel;
            inLine = line;
        }
        return std::pair(lines, colour);
    };
    for (const auto &[from, step] :
        { std::pair(card.topLeft(), QPoint(1, 1)), std::pair(QPoint(card.left(), card.center().y()), QPoint(1, 0)) }) {
        // Twelve steps in from the edge. Two lines would mean that the ring and a border of the
        // card are both visible, and none that the ring is missing there.
        const auto [lines, colour] = linesCrossed(from, step, 12);
        // One line, the shared ring's ink (its white runs on the white card; round the corner it
        // is antialiased), following the card's own rounded shape.
        QCOMPARE(lines, 1);
        QVERIFY2(colour.red() < 90 && colour.red() == colour.green() && colour.green() == colour.blue(),
            qPrintable(u"%1 at %2,%3"_qs.arg(colour.name()).arg(from.x()).arg(from.y())));
    }
}

// The rows also fix which message wins: writing and an error come before an earlier success, and
// success before an inactive shortcut, as success-idle shows with accessibility not allowed.
void TestSetupSteps::setupStatus_data()
{
    QTest::addColumn<QString>("granted");
    QTest::addColumn<DictationState>("state");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");
    const QString success = u"It works. That's Tavro writing for you."_qs;
    QTest::newRow("ready") << u"ma"_qs << DictationState::idle() << false << u"Ready when you are"_qs << true;
    QTest::newRow("inactive") << u"m"_qs << DictationState::idle() << false
                              << u"Shortcut isn't active. Go back a step, or skip and finish later."_qs << true;
    QTest::newRow("listening") << u"ma"_qs << DictationState::listening() << false << u"Listening"_qs << false;
    QTest::newRow("writing") << u"ma"_qs << DictationState::processing() << true << u"Writing…"_qs << false;
    QTest::newRow("error") << u"ma"_qs << DictationState::error(u"No speech detected."_qs) << true
                           << u"No speech detected."_qs << false;
    QTest::newRow("success-idle") << u"m"_qs << DictationState::idle() << true << success << false;
    QTest::newRow("success-inserted") << u"ma"_qs << DictationState::inserted() << true << success << false;
}

void TestSetupSteps::setupStatus()
{
    QFETCH(QString, granted);
    QFETCH(DictationState, state);
    QFETCH(bool, delivered);
    QFETCH(QString, text);
    QFETCH(bool, placeholder);
    SetupRig rig(5, granted);
    if (delivered) {
        rig.deliver(u"Hello."_qs, u"Hello."_qs);
        rig.app.clock.advance(OnboardingFlow::appendDelay);
    }
    rig.state->display().setState(state);
    OnboardingTestStep *step = rig.view->testStep();
    QCOMPARE(step->status()->text(), text);
    QCOMPARE(step->status()->accessibleName(), text);
    // The face decides which of the three signs is visible; for a face not named in these checks
    // all three must be hidden.
    const DictationStatusLine::Face face = step->status()->currentFace();
    QCOMPARE(step->status()->dot()->isVisibleTo(step), face == DictationStatusLine::Face::listening);
    QCOMPARE(step->status()->spinner()->isVisibleTo(step), face == DictationStatusLine::Face::writing);
    QCOMPARE(step->status()->symbol()->isVisibleTo(step),
        face == DictationStatusLine::Face::error || face == DictationStatusLine::Face::success);
    QCOMPARE(step->card()->isPlaceholderShown(), placeholder);
}

void TestSetupSteps::testStepInstructionAndChip()
{
    SetupRig rig(5);
    OnboardingTestStep *step = rig.view->testStep();
    QCOMPARE(step->instruction(), u"Hold and try: \"Tavro, write me a short hello.\""_qs);
    rig.state->setHandsFreeMode(true);
    QCOMPARE(step->instruction(), u"Press then say a sentence, and press again."_qs);
    rig.state->updateHotkey(ShortcutRecorderField::keyboardPresets().at(2));
    QCOMPARE(step->keyCaps()->caps().size(), ShortcutRecorderField::keyboardPresets().at(2).keycapParts().size());
    // No voice means no chip at all, so the chip is asked for again after each change and its
    // pointer is not kept.
    QVERIFY(!step->voiceChip());
    rig.state->chooseVoice(rig.custom);
    QVERIFY(step->voiceChip());
    QCOMPARE(step->voiceChip()->text(), u"Standup"_qs);
    rig.state->chooseVoice(nullptr);
    QVERIFY(!step->voiceChip());
}

void TestSetupSteps::placeholderAndFocusRing()
{
    SetupRig rig(5);
    OnboardingTestStep *step = rig.view->testStep();
    // The box takes the focus 0.3 s after the step is reached.
    rig.app.clock.advance(OnboardingFlow::focusDelay);
    // The delay runs on the fake clock, so it is advanced and not waited for; the focus itself may
    // still need the event loop.
    QTRY_VERIFY(step->card()->box()->hasFocus());
    QVERIFY(rig.flow().testBoxFocused());
    QVERIFY(step->card()->isRinged());
    const QRect boxBefore = step->card()->box()->geometry();
    rig.view->backButton()->setFocus();
    QVERIFY(!rig.flow().testBoxFocused());
    QVERIFY(!step->card()->isRinged());
    // The ring may not take room from the box, or the text would jump when the focus changes.
    QCOMPARE(step->card()->box()->geometry(), boxBefore);
    // The keys go straight to the box while the focus was last given to another widget, so it is
    // the text that removes the placeholder here.
    QTest::keyClicks(step->card()->box(), u"Hi"_qs);
    QCOMPARE(rig.flow().testBoxText(), u"Hi"_qs);
    QVERIFY(!step->card()->isPlaceholderShown());
}

void TestSetupSteps::panelBodyFollowsTheMode()
{
    SetupRig rig(3);
    OnboardingShortcutStep *step = rig.view->shortcutStep();
    SegmentedPill *pill = step->panel()->modePill();
    QCOMPARE(pill->segments().at(0)->accessibleName(), u"Hold to talk"_qs);
    QCOMPARE(pill->segments().at(1)->accessibleName(), u"Press to toggle"_qs);
    const QString hold = u"Hold the shortcut while you talk and let go when you're done. Double-tap it to keep "
                         u"recording hands-free."_qs;
    const QString press
        = u"Press the shortcut once to start talking and again to stop. Your words are inserted at the cursor."_qs;
    QCOMPARE(step->heading()->bodyText()->text(), hold);
    // The click has to reach AppState, the stored value and the heading. Further down the mode is
    // set on AppState, and the pill has to follow without being clicked.
    pill->segments().at(1)->click();
    QVERIFY(rig.state->handsFreeMode());
    QCOMPARE(rig.app.defaults.boolValue(u"handsFreeMode"_qs).value_or(false), true);
    QCOMPARE(step->heading()->bodyText()->text(), press);
    rig.state->setHandsFreeMode(false);
    QCOMPARE(pill->selection().toBool(), false);
    QCOMPARE(step->heading()->bodyText()->text(), hold);
}

void TestSetupSteps::presetChangeWhileRegisteredRegistersAgain()
{
    SetupRig rig(3);
    ShortcutPanel *panel = rig.view->shortcutStep()->panel();
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut is active"_qs);
    QVERIFY(!panel->activateButton()->isVisibleTo(panel));
    const KeyCombo altSpace = ShortcutRecorderField::keyboardPresets().at(2);
    // Emptied first, so that finding the new combo below proves a registration made by the click.
    rig.app.input.hotKeys.clear();
    panel->recorder()->chips().at(2)->click();
    QCOMPARE(rig.state->hotkeyManager().currentCombo(), altSpace);
    QVERIFY(rig.app.input.hotKeys.contains(altSpace));
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut is active"_qs);
    QVERIFY(rig.flow().canContinue());
}

// Recording a custom shortcut suspends every shortcut: the status row says so until the
// recording ends, and the shortcut, still registered, is active again after it.
void TestSetupSteps::whileRecordingTheShortcutIsNotActive_data()
{
    QTest::addColumn<bool>("activate"); // how the recording ends: Activate, else Cancel
    QTest::newRow("cancelled") << false;
    QTest::newRow("activated") << true;
}

// While a shortcut is recorded every shortcut is suspended: the card says so with "Activate"
// beside it, Continue waits, and the recorder has the keyboard. Ended by Cancel or by "Activate",
// the shortcut is active again and the step can be left.
void TestSetupSteps::whileRecordingTheShortcutIsNotActive()
{
    QFETCH(bool, activate);
    SetupRig rig(3);
    ShortcutPanel *panel = rig.view->shortcutStep()->panel();
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QVERIFY(rig.view->continueButton()->isEnabled());
    QTest::mouseClick(panel->recorder()->customChip(), Qt::LeftButton);
    QVERIFY(panel->recorder()->isRecording());
    // The suspension belongs to the class and not to one manager, so a recording left open would
    // reach into the tests that follow.
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut isn't active yet"_qs);
    QCOMPARE(panel->dotColor(), Brand::orange);
    QVERIFY(panel->activateButton()->isVisibleTo(panel));
    QVERIFY(!rig.view->continueButton()->isEnabled());
    QVERIFY(!rig.view->skipStepButton()->isVisibleTo(rig.view.get()));
    QWidget *keyboard = QApplication::focusWidget();
    QVERIFY(keyboard);
    QVERIFY(panel->recorder()->isAncestorOf(keyboard));
    QCOMPARE(keyboard->accessibleName(), u"Press your shortcut now"_qs);
    QTest::mouseClick(
        activate ? static_cast<QWidget *>(panel->activateButton()) : panel->recorder()->cancelButton(), Qt::LeftButton);
    QVERIFY(!panel->recorder()->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut is active"_qs);
    QCOMPARE(panel->dotColor(), Brand::mintSoft);
    QVERIFY(!panel->activateButton()->isVisibleTo(panel));
    QVERIFY(rig.view->continueButton()->isEnabled());
}

void TestSetupSteps::activateNeedsMicrophoneAndAccessibility_data()
{
    QTest::addColumn<QString>("granted");
    QTest::newRow("no microphone") << u"a"_qs;
    QTest::newRow("no accessibility") << u"m"_qs;
}

void TestSetupSteps::activateNeedsMicrophoneAndAccessibility()
{
    QFETCH(QString, granted);
    // With accessibility the shortcut registers by itself; here the desktop refuses it.
    SetupRig rig(3, granted, 1, true);
    ShortcutPanel *panel = rig.view->shortcutStep()->panel();
    QVERIFY(!rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut isn't active yet"_qs);
    QVERIFY(panel->activateButton()->isVisibleTo(panel));
    const int opens = rig.app.input.openCalls;
    const int requests = rig.app.accessibility.requests;
    // Counted before the click. Activate with a permission missing must open no input, ask for
    // nothing and grab no key, so all three numbers have to be the same afterwards.
    const qsizetype grabs = rig.app.input.hotKeys.size() + rig.app.input.watched.size();
    panel->activateButton()->click();
    QCOMPARE(rig.app.input.openCalls, opens);
    QCOMPARE(rig.app.accessibility.requests, requests);
    QCOMPARE(rig.app.input.hotKeys.size() + rig.app.input.watched.size(), grabs);
    QVERIFY(!rig.state->hotkeyManager().isRegistered());
}

void TestSetupSteps::shortcutTakenByAnotherApp()
{
    SetupRig rig(3, u"m"_qs);
    // Accessibility is withheld at first so that the combo can be marked as taken before the
    // manager tries it; the permission check below sets off that try.
    rig.app.input.inUse.insert(rig.state->hotkeyManager().currentCombo());
    rig.app.accessibility.trusted = true;
    rig.state->permissions().checkAccessibilityPermission();
    ShortcutPanel *panel = rig.view->shortcutStep()->panel();
    QVERIFY(!rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Another app uses Right Alt. Pick another shortcut."_qs);
    QCOMPARE(panel->dotColor(), Brand::orange);
    // Another shortcut that is free is taken at once.
    panel->recorder()->chips().at(2)->click();
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut is active"_qs);
    QCOMPARE(panel->dotColor(), Brand::mintSoft);
}

void TestSetupSteps::deliveredTextReachesTheBoxOnce_data()
{
    // The shared table has to supply the five columns that the test fetches by name: typed, clean,
    // delivered, dictations and box.
    addTryItDeliveryRows();
}

void TestSetupSteps::deliveredTextReachesTheBoxOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, clean);
    QFETCH(QString, delivered);
    QFETCH(int, dictations);
    QFETCH(QString, box);
    SetupRig rig(5);
    QPlainTextEdit *edit = rig.view->testStep()->card()->box();
    edit->setPlainText(typed);
    for (int i = 0; i < dictations; ++i) {
        rig.deliver(clean, delivered);
        QCOMPARE(rig.flow().testResult(), delivered);
        // Advanced inside the loop, so one dictation is in the box before the next arrives.
        rig.app.clock.advance(OnboardingFlow::appendDelay);
    }
    QCOMPARE(edit->toPlainText(), box);
    QCOMPARE(rig.flow().testBoxText(), box);
    QCOMPARE(rig.view->testStep()->status()->text(), u"It works. That's Tavro writing for you."_qs);
}

void TestSetupSteps::everyStepFitsTheSmallestWindow_data()
{
    QTest::addColumn<int>("step");
    // An empty state means all permissions granted and the step as it opens; the other words are
    // matched literally in the test, and the ending "wayland" picks the session type.
    QTest::addColumn<QString>("state");
    QTest::newRow("welcome") << 0 << QString();
    QTest::newRow("microphone, not allowed") << 1 << u"not allowed"_qs;
    QTest::newRow("microphone, nothing to open") << 1 << u"nothing to open"_qs;
    QTest::newRow("microphone, allowed") << 1 << QString();
    QTest::newRow("accessibility, not allowed") << 2 << u"not allowed"_qs;
    QTest::newRow("accessibility, restart hint") << 2 << u"restart hint"_qs;
    QTest::newRow("accessibility, restart hint on Wayland") << 2 << u"restart hint, wayland"_qs;
    QTest::newRow("accessibility, allowed") << 2 << QString();
    QTest::newRow("shortcut, active") << 3 << QString();
    QTest::newRow("shortcut, not active") << 3 << u"not allowed"_qs;
    QTest::newRow("shortcut, in use") << 3 << u"in use"_qs;
    QTest::newRow("shortcut, press to toggle") << 3 << u"hands-free"_qs;
    QTest::newRow("voice") << 4 << QString();
    QTest::newRow("test, ready") << 5 << QString();
    QTest::newRow("test, not active") << 5 << u"not allowed"_qs;
    QTest::newRow("test, error") << 5 << u"error"_qs;
    QTest::newRow("test, success") << 5 << u"success"_qs;
}

void TestSetupSteps::everyStepFitsTheSmallestWindow()
{
    QFETCH(int, step);
    QFETCH(QString, state);
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    // Set before the rig is built and put back right after it, so the change is there for the view
    // under test and not for the later rows.
    qputenv("XDG_SESSION_TYPE", state.endsWith(u"wayland") ? "wayland" : "x11");
    // Not allowed: nothing on the microphone step, accessibility on the later ones.
    const bool refused = state == u"not allowed" || state == u"in use" || state.startsWith(u"restart hint");
    // For example, "in use" on step 3 starts with the microphone alone and gets accessibility
    // later, while "not allowed" on step 1 starts with nothing.
    const QString granted = state == u"nothing to open" || (refused && step == 1) ? QString()
        : refused                                                                 ? u"m"_qs
                                                                                  : u"ma"_qs;
    SetupRig rig(step, granted, 4);
    qputenv("XDG_SESSION_TYPE", session);
    QWidget *view = rig.view.get();
    if (state == u"nothing to open") {
        // With no settings tool the button has nothing to open, so each card has to show its hint
        // line instead.
        rig.app.settingsLinks.toolInstalled = false;
        for (const auto card :
            { OnboardingMicrophoneStep::Card::microphone, OnboardingMicrophoneStep::Card::speechRecognition }) {
            rig.view->microphoneStep()->card(card)->button()->click();
            QTRY_VERIFY(rig.view->microphoneStep()->hintLine(card)->isVisible());
        }
    } else if (state.startsWith(u"restart hint")) {
        rig.view->accessibilityStep()->card()->button()->click();
        QTRY_VERIFY(rig.view->accessibilityStep()->restartHint()->isShowing());
    } else if (state == u"in use") {
        rig.app.input.inUse.insert(rig.state->hotkeyManager().currentCombo());
        rig.app.accessibility.trusted = true;
        rig.state->permissions().checkAccessibilityPermission();
        QCOMPARE(rig.view->shortcutStep()->panel()->statusLabel()->text(),
            u"Another app uses Right Alt. Pick another shortcut."_qs);
    } else if (state == u"hands-free") {
        rig.state->setHandsFreeMode(true);
    } else if (state == u"error") {
        rig.state->display().setState(DictationState::error(u"No speech detected. Try again, a little closer."_qs));
    } else if (state == u"success") {
        rig.state->chooseVoice(rig.builtIn(u"Casual"_qs));
        rig.deliver(u"Hello there, this is my first note with Tavro."_qs, u"Hello there."_qs);
        rig.app.clock.advance(OnboardingFlow::appendDelay);
    }
    // The stage's room follows its new height in the layout pass after the one that gave it.
    const auto settle = [] {
        QApplication::processEvents();
        QApplication::processEvents();
    };
    view->resize(960, 640);
    settle();
    // No step makes the window larger than its smallest size.
    QCOMPARE(view->size(), QSize(960, 640));
    const auto inView
        = [view](const QWidget *widget) { return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()); };
    QWidget *page = rig.view->stage()->currentPage();
    // The whole step is in sight on the stage: nothing of it lies past the stage's edge, and nothing
    // in it is squeezed below the height it needs or cut by the part it stands in. Only the voice
    // cards scroll, inside their own list.
    const auto whole = [&](const QString &where) {
        // The page can stand in a viewport of its own, so what is in sight is the part common to
        // that parent and the stage, in window coordinates.
        const QRect shown = inView(page->parentWidget()).intersected(inView(rig.view->stage()));
        QVERIFY2(shown.contains(inView(page)),
            qPrintable(where + u": the step is %1 high on a stage of %2"_qs.arg(page->height()).arg(shown.height())));
        for (QWidget *part : page->findChildren<QWidget *>()) {
            // Direct children of a scroll area are left out, because scrolled content may well
            // reach past it.
            if (!part->isVisibleTo(page) || qobject_cast<QAbstractScrollArea *>(part->parentWidget()))
                continue;
            const QString name = where + u": "_qs + part->metaObject()->className() + u" "_qs + part->accessibleName();
            QVERIFY2(part->parentWidget()->rect().contains(part->geometry()),
                qPrintable(name + u" cut by its container"_qs));
            // Wrapped text needs a height that depends on its width. A widget without a minimum
            // hint reports -1 and passes.
            const int needed
                = part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->minimumSizeHint().height();
            QVERIFY2(part->height() >= needed,
                qPrintable(name + u" is %1 high and needs %2"_qs.arg(part->height()).arg(needed)));
        }
    };
    whole(u"smallest window"_qs);
    // A failed QVERIFY2 in the lambda returns from the lambda, not from the test, which therefore
    // has to stop itself here.
    if (QTest::currentTestFailed())
        return;
    // Nor does it need the tighter room of a short stage above the height where that ends.
    const int roomy = view->height() + OnboardingStage::roomyHeight - rig.view->stage()->height();
    // The new height adds what the stage lacks: a stage of 500 in a window of 640, with
    // roomyHeight at 560, would give 640 + 560 - 500 = 700.
    view->resize(960, roomy);
    settle();
    QCOMPARE(rig.view->stage()->height(), OnboardingStage::roomyHeight);
    QVERIFY(!rig.view->stage()->isCompact());
    whole(u"roomy window"_qs);
    if (QTest::currentTestFailed())
        return;
    view->resize(960, 640);
    settle();
    QVERIFY(rig.view->stage()->isCompact());

    // Every control the keyboard reaches is in sight when it has the focus.
    QSet<QWidget *> visited;
    // Tab is expected to go round in a ring, so a widget met before ends the walk; 40 is a bound
    // in case that does not happen.
    for (int tab = 0; tab < 40; ++tab) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        if (!focus || visited.contains(focus))
            break;
        visited.insert(focus);
        QVERIFY2(view->rect().contains(inView(focus)), focus->metaObject()->className());
    }
    QVERIFY(!visited.isEmpty());

    if (step != 4)
        return;
    // The card the keyboard stands on is in sight, in the cards' list and in the window: the one
    // it comes in on, each one Down moves to, and the last voice, reached with End.
    VoiceCardList *cards = rig.view->voiceStep()->cards();
    // Checks the current card twice: within the list's viewport, and mapped into the window
    // against the stage.
    const auto inSight = [&](const QString &where) {
        const QRect card = cards->visualRect(cards->currentIndex());
        const QRect shown(cards->viewport()->mapTo(view, card.topLeft()), card.size());
        // The step's page scrolls in the stage's viewport when it needs more room than it has.
        const QWidget *stage = rig.view->stage()->currentPage()->parentWidget();
        const QRect onStage(stage->mapTo(view, QPoint(0, 0)), stage->size());
        QVERIFY2(cards->viewport()->rect().contains(card) && onStage.contains(shown),
            qPrintable(where
                + u": card %1 at %2,%3 in the list"_qs.arg(cards->currentIndex().row()).arg(card.x()).arg(card.y())));
    };
    cards->setFocus(Qt::TabFocusReason);
    QVERIFY(cards->currentIndex().isValid());
    inSight(u"coming in"_qs);
    // With two cards to a line, half the row count is enough presses to reach the bottom: ten
    // cards take five.
    for (int down = 0; down < cards->model()->rowCount() / 2; ++down) {
        QTest::keyClick(cards, Qt::Key_Down);
        settle();
        inSight(u"after %1 Down"_qs.arg(down + 1));
    }
    QTest::keyClick(cards, Qt::Key_End);
    const QModelIndex last = cards->model()->index(cards->model()->rowCount() - 1, 0);
    QCOMPARE(cards->currentIndex(), last);
    inSight(u"End"_qs);
}

QTEST_MAIN(TestSetupSteps)
#include "tst_SetupSteps.moc"
