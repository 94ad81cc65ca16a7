/*
 * Checks what the overlay draws and says in each dictation state, for both the mini capsule and
 * the card: items, texts, sizes, colours, clicks and accessible names. A test builds a rig in one
 * style, writes a state or its details into the application state's display, lets the layout
 * settle and reads the widgets back. Two clocks are moved by hand and separately: the rig's clock
 * drives elapsed time, and the shared animation clock, pinned for the whole run, drives the colour
 * easing. A test that compares a final colour must advance the latter first.
 */
#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/DictationHUDView.h"
#include "Features/Overlay/MiniHUD.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Models/Persona.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/OverlayText.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// An application state on the doubles and the overlay's root view over it, on screen.
class ViewRig : public DictationRig
{
public:
    explicit ViewRig(const QString &style = u"mini"_qs)
    {
        defaults.setValue(u"overlayStyle"_qs, style);
        AppState &state = makeReady();
        state.hotkeyManager().registerShortcuts();
        view = std::make_unique<DictationHUDView>(state, clock, clipboard);
        // Shown for real, since several tests ask child widgets whether they are visible, which is
        // false while their window is hidden.
        view->show();
        settle();
    }
    // The view goes first, while the state, clock and clipboard it was built on still live in the
    // base class.
    ~ViewRig() { view.reset(); }

    // Brings the view to its final size, as no panel does so here. The first pass delivers queued
    // events so that the size hint is current, and the second delivers whatever the resize has
    // queued. Geometry read without this may belong to the previous state.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        view->resize(view->sizeHint());
        QCoreApplication::sendPostedEvents();
    }
    // Writes the state straight into the display, so any state can be shown without a recording or
    // a transcription behind it.
    void set(const DictationState &dictation)
    {
        state->display().setState(dictation);
        settle();
    }
    // Seeds the default voices, then picks one by name. If no voice has that name, the comparison
    // at the end marks the test as failed, but it returns only from this helper and the calling
    // test runs on.
    void useVoice(const QString &name)
    {
        state->seedDefaultPersonasIfNeeded();
        for (const auto &persona : store->mainContext().fetch<Persona>()) {
            if (persona->name() == name)
                state->chooseVoice(persona);
        }
        QCOMPARE(state->effectivePersona()->name(), name);
    }
    // These dereference the view's pointer, so call only the one that matches the style the rig
    // was built with.
    MiniHUD &mini() const { return *view->mini(); }
    CardHUD &card() const { return *view->card(); }

    std::unique_ptr<DictationHUDView> view;
};

// Numbered words from w1, so words(3) gives w1, w2, w3 and a test can see exactly which ones were
// kept.
QStringList words(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << u"w%1"_qs.arg(i);
    return list;
}

// Asks through the accessibility interface, so it gives the name a screen reader would get.
QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// Too long for two lines in the capsule, and when doubled it takes at least three lines on the
// card.
const QString kLongError = u"The microphone stopped sending sound halfway through, so nothing was written. Check that "
                           u"it is still connected, that no other program holds it, and try again."_qs;
} // namespace

class TestDictationHUDView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With the clock pinned, easing moves only when a test advances it, so colours don't depend on
    // how fast the test runs.
    void initTestCase() { AnimationClock::shared().pin(); }

    void miniIdleDrawsNothing();
    void miniStates_data();
    void miniStates();
    void miniResultOnForest();
    void miniErrorWrapsToTwoLinesThenEllipsis();
    void miniShowsTheNewestFourteenLevels_data();
    void miniShowsTheNewestFourteenLevels();

    void cardIsAlways440Wide();
    void cardClock();
    void cardTranscriptTail_data();
    void cardTranscriptTail();
    void cardHeaderWithAndWithoutVoice();
    void cardHint();
    void cardTranslateChipCycles();
    void cardCancel();
    void cardProcessing();
    void cardSkeletonLines();
    void cardInserted_data();
    void cardInserted();
    void resultSaysTheWordsWentOutUntranslated_data();
    void resultSaysTheWordsWentOutUntranslated();
    void cardPreviewShowsThreeLinesAndCopiesThemAll();
    void cardLongErrorGrowsTheCardUncut();

    void shadowIsKeptPerSize();
};

void TestDictationHUDView::miniIdleDrawsNothing()
{
    ViewRig rig;
    QCOMPARE(rig.mini().fittingSize(), QSize(0, 0));
    QVERIFY(rig.mini().backgroundShape().isEmpty());
    // What is left is the margin around empty content, 30 px on each side.
    QCOMPARE(rig.view->sizeHint(), QSize(60, 60));
}

void TestDictationHUDView::miniStates_data()
{
    QTest::addColumn<DictationState>("dictation");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<TranslationTarget>("target");
    QTest::addColumn<bool>("copiedOnly");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");

    // The items are widget names in display order. The expected text belongs to the last of them,
    // and is empty for plain listening, which shows no words.
    const QStringList listening { u"recordingDot"_qs, u"levelBars"_qs };
    QTest::newRow("listening") << DictationState::listening() << false << TranslationTarget::off << false << listening
                               << QString();
    // The lock glyph comes before the translation chip, so the chip stays last and supplies the
    // text.
    QTest::newRow("listening, locked, translating")
        << DictationState::listening() << true << TranslationTarget::spanish << false
        << (listening + QStringList { u"lockGlyph"_qs, u"translationChip"_qs }) << u"→ ES"_qs;
    QTest::newRow("listening, translating")
        << DictationState::listening() << false << TranslationTarget::german << false
        << (listening + QStringList { u"translationChip"_qs }) << u"→ DE"_qs;
    QTest::newRow("processing") << DictationState::processing() << false << TranslationTarget::off << false
                                << QStringList { u"thinkingDots"_qs, u"writing"_qs } << u"Writing"_qs;
    QTest::newRow("processing, translating")
        << DictationState::processing() << false << TranslationTarget::spanish << false
        << QStringList { u"thinkingDots"_qs, u"writing"_qs } << u"Writing in Spanish"_qs;
    QTest::newRow("inserted") << DictationState::inserted() << false << TranslationTarget::off << false
                              << QStringList { u"checkGlyph"_qs, u"result"_qs } << u"Inserted"_qs;
    QTest::newRow("copied") << DictationState::inserted() << false << TranslationTarget::off << true
                            << QStringList { u"checkGlyph"_qs, u"result"_qs } << u"Copied"_qs;
    QTest::newRow("error") << DictationState::error(u"Didn't catch that. Try again."_qs) << false
                           << TranslationTarget::off << false << QStringList { u"errorGlyph"_qs, u"message"_qs }
                           << u"Didn't catch that. Try again."_qs;
}

void TestDictationHUDView::miniStates()
{
    QFETCH(DictationState, dictation);
    QFETCH(bool, locked);
    QFETCH(TranslationTarget, target);
    QFETCH(bool, copiedOnly);
    QFETCH(QStringList, items);
    QFETCH(QString, text);

    ViewRig rig;
    rig.state->setTranslationTarget(target);
    // Set for every row, though only the inserted ones show it. The capsule leaves out the
    // application's name and says just Inserted, or Copied when the words only reached the
    // clipboard.
    rig.state->display().setLastInsertion(
        AppState::InsertionSummary { u"Kate"_qs, 3, u"one two three"_qs, copiedOnly });
    if (locked) {
        // In hands-free mode one press and release leaves the shortcut locked, which is how the
        // lock glyph is brought up. The wanted state is put on the display afterwards.
        rig.state->setHandsFreeMode(true);
        pressRightAlt(rig.input, true);
        pressRightAlt(rig.input, false);
        QVERIFY(rig.state->hotkeyManager().isLocked());
    }
    rig.set(dictation);
    QCOMPARE(rig.mini().itemNames(), items);
    QCOMPARE(rig.mini().text(), text);
    if (!text.isEmpty()) {
        // Looks the last item up by its object name, to prove that it is really on screen and not
        // merely listed.
        const QWidget *shown = rig.mini().findChild<QWidget *>(items.last());
        QVERIFY(shown && shown->isVisible());
    }
}

void TestDictationHUDView::miniResultOnForest()
{
    ViewRig rig;
    rig.set(DictationState::listening());
    QCOMPARE(rig.mini().backgroundColor(), Brand::ink);
    rig.state->display().setLastInsertion(AppState::InsertionSummary { std::nullopt, 1, u"hi"_qs, true });
    rig.set(DictationState::inserted());
    // The colour eases over 0.18 s.
    QVERIFY(rig.mini().backgroundColor() != Brand::forest);
    // Runs the easing to its end. The comparison then uses rgb(), which leaves transparency out.
    AnimationClock::shared().advance(180);
    QCOMPARE(rig.mini().backgroundColor().rgb(), Brand::forest.rgb());
    QCOMPARE(rig.mini().text(), u"Copied"_qs);
}

void TestDictationHUDView::miniErrorWrapsToTwoLinesThenEllipsis()
{
    ViewRig rig;
    rig.set(DictationState::error(kLongError));
    OverlayText *message = rig.mini().message();
    QVERIFY(message);
    // The widget keeps the full message in text(), while shownLines() gives what is actually
    // painted, so the cut appears only in the latter.
    QCOMPARE(message->text(), kLongError);
    QVERIFY(message->width() <= 260);
    const QStringList lines = message->shownLines();
    QCOMPARE(lines.size(), 2);
    // The first line is an untouched start of the message. Only the last line carries the
    // ellipsis.
    QVERIFY(kLongError.startsWith(lines.first()));
    QVERIFY2(lines.last().endsWith(u'…'), qPrintable(lines.last()));
    // The capsule stays within the message frame, the glyph, the spacing and the padding.
    QVERIFY(rig.mini().fittingSize().width() <= 260 + 8 + 28 + 20);

    rig.set(DictationState::error(u"No microphone."_qs));
    QCOMPARE(rig.mini().message()->shownLines(), QStringList { u"No microphone."_qs });
    // The capsule shrinks again for a short message instead of keeping the width of the long one.
    QVERIFY(rig.mini().fittingSize().width() < 160);
}

void TestDictationHUDView::miniShowsTheNewestFourteenLevels_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::newRow("28") << 28 << 14;
    QTest::newRow("15") << 15 << 14;
    QTest::newRow("14") << 14 << 14;
    QTest::newRow("5") << 5 << 5;
}

void TestDictationHUDView::miniShowsTheNewestFourteenLevels()
{
    QFETCH(int, count);
    QFETCH(int, shown);
    ViewRig rig;
    QList<double> levels;
    // Rising values of 0.00, 0.01 and so on, so each level tells its position in the list.
    for (int i = 0; i < count; ++i)
        levels << i / 100.0;
    rig.state->display().setAudioLevels(levels);
    rig.set(DictationState::listening());
    // With 28 levels, mid(14) leaves 0.14 to 0.27, the newest fourteen. With 5 the offset is 0 and
    // all of them are shown.
    QCOMPARE(rig.mini().levelBars()->levels(), levels.mid(count - shown));
    // A new chunk moves the same bars along.
    WaveBars *bars = rig.mini().levelBars();
    // Drops the oldest level and adds a new one, so the count stays the same. The bars must take
    // the new list in place: a rebuilt widget would have another address.
    levels.removeFirst();
    levels << 0.9;
    rig.state->display().setAudioLevels(levels);
    QCOMPARE(rig.mini().levelBars(), bars);
    QCOMPARE(bars->levels().last(), 0.9);
}

// The width must not depend on the state, or the card would jump between listening, writing and
// result. The view adds 30 px on each side, hence 500. Idle is the exception, with no content and
// no size.
void TestDictationHUDView::cardIsAlways440Wide()
{
    ViewRig rig(u"card"_qs);
    for (const DictationState &dictation : { DictationState::listening(), DictationState::processing(),
             DictationState::inserted(), DictationState::error(u"No."_qs) }) {
        rig.set(dictation);
        QCOMPARE(rig.card().fittingSize().width(), 440);
        QCOMPARE(rig.card().width(), 440);
        QCOMPARE(rig.view->sizeHint().width(), 500);
    }
    rig.set(DictationState::idle());
    QCOMPARE(rig.card().fittingSize(), QSize(0, 0));
}

void TestDictationHUDView::cardClock()
{
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::listening());
    // Without a start time there is nothing to count from, so the clock is left out rather than
    // shown at zero.
    QVERIFY(!rig.card().elapsedClock());
    QVERIFY(!rig.card().headerItems().contains(u"clock"_qs));

    rig.state->display().setStartedAt(rig.clock.now());
    rig.settle();
    ElapsedClock *clock = rig.card().elapsedClock();
    QVERIFY(clock);
    QCOMPARE(clock->text(), u"0:00"_qs);
    // 65 s reads 1:05, and another 535 s makes 600 s, read as 10:00. No settle is needed, because
    // the clock label follows the rig's clock by itself.
    rig.clock.advance(65s);
    QCOMPARE(clock->text(), u"1:05"_qs);
    rig.clock.advance(535s);
    QCOMPARE(clock->text(), u"10:00"_qs);
    // A start in the future reads 0:00; the digits keep their cells.
    QCOMPARE(ElapsedClock::format(rig.clock.now().addSecs(5), rig.clock.now()), u"0:00"_qs);
    QCOMPARE(ElapsedClock::format(rig.clock.now(), rig.clock.now().addSecs(720)), u"12:00"_qs);
    // Compares 0:11 with 0:01. Both must ask for the same size, otherwise the header would shift
    // as narrow and wide digits take turns.
    const QSize wide
        = ElapsedClock(rig.clock.now().addSecs(-11), rig.clock, kfont(13, BrandFont::semibold, 0), Brand::dim)
              .sizeHint();
    const QSize narrow
        = ElapsedClock(rig.clock.now().addSecs(-1), rig.clock, kfont(13, BrandFont::semibold, 0), Brand::dim)
              .sizeHint();
    QCOMPARE(wide, narrow);
}

void TestDictationHUDView::cardTranscriptTail_data()
{
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("fresh");

    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("spaces only") << u"    "_qs << QString() << QString();
    QTest::newRow("two words") << u"hello there"_qs << QString() << u"hello there"_qs;
    // The newest four words are the fresh part. The space before them belongs to the older part,
    // so the two join without a gap being added.
    QTest::newRow("six words") << words(6).join(u' ') << u"w1 w2 "_qs << u"w3 w4 w5 w6"_qs;
    // Only the last 26 words are kept: w1 to w4 drop out, w5 to w26 are the 22 older ones, and w27
    // to w30 are fresh.
    QTest::newRow("thirty words") << words(30).join(u' ') << (words(26).mid(4).join(u' ') + u' ')
                                  << u"w27 w28 w29 w30"_qs;
    // Runs of spaces shrink to one, and those at either end are dropped.
    QTest::newRow("double spaces") << u"  one  two   three "_qs << QString() << u"one two three"_qs;
    // Words are split at spaces only. The line break stays inside its word, so this counts as two
    // words, both fresh.
    QTest::newRow("line break inside a word") << u"first line\nsecond"_qs << QString() << u"first line\nsecond"_qs;
}

void TestDictationHUDView::cardTranscriptTail()
{
    QFETCH(QString, live);
    QFETCH(QString, older);
    QFETCH(QString, fresh);
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::listening());
    rig.state->display().setPartialTranscript(live);
    OverlayText *transcript = rig.card().transcript();
    // With no words to show, spaces alone included, the card invites the user to talk and has no
    // coloured run.
    if (fresh.isEmpty()) {
        QCOMPARE(transcript->text(), u"Start talking…"_qs);
        QCOMPARE(transcript->runs().size(), 0);
        return;
    }
    QCOMPARE(transcript->text(), older + fresh);
    // The older words are dim; the newest four take the card's white.
    QCOMPARE(transcript->runs().size(), 1);
    // The single run covers exactly the older part, from the start. With four words or fewer it is
    // still there, with length 0.
    QCOMPARE(transcript->runs().first().start, 0);
    QCOMPARE(transcript->runs().first().length, older.size());
    QCOMPARE(transcript->runs().first().color, Brand::dim);
    if (live.contains(u"w30"))
        QCOMPARE(older.split(u' ', Qt::SkipEmptyParts).size(), 22);
}

void TestDictationHUDView::cardHeaderWithAndWithoutVoice()
{
    ViewRig rig(u"card"_qs);
    // Needed for the clock to appear among the header items below.
    rig.state->display().setStartedAt(rig.clock.now());
    rig.set(DictationState::listening());
    const QStringList withoutVoice { u"recordingMark"_qs, u"title"_qs, u"clock"_qs, u"space"_qs, u"translationChip"_qs,
        u"cancel"_qs };
    QCOMPARE(rig.card().headerItems(), withoutVoice);
    QCOMPARE(rig.card().title(), u"Listening"_qs);

    rig.useVoice(u"Professional"_qs);
    rig.settle();
    QStringList withVoice = withoutVoice;
    // Index 5 is where cancel stands, so the voice chip goes in before it, right after the
    // translation chip, and cancel stays last.
    withVoice.insert(5, u"voiceChip"_qs);
    QCOMPARE(rig.card().headerItems(), withVoice);
    QCOMPARE(accessibleName(rig.card().voiceChip()), u"Professional"_qs);
}

void TestDictationHUDView::cardHint()
{
    ViewRig rig(u"card"_qs);
    pressRightAlt(rig.input, true);
    rig.settle();
    // While the key is held, letting go is what ends the dictation, and the hint says so.
    QCOMPARE(rig.card().hint(), u"Release to insert"_qs);
    pressRightAlt(rig.input, false);
    rig.clock.advance(1s);

    ViewRig handsFree(u"card"_qs);
    handsFree.state->setHandsFreeMode(true);
    pressRightAlt(handsFree.input, true);
    pressRightAlt(handsFree.input, false);
    handsFree.settle();
    QCOMPARE(handsFree.state->dictationState(), DictationState::listening());
    // Hands-free, the release has not ended anything, so the hint names the key to press again.
    QCOMPARE(handsFree.card().hint(), u"Press Right Alt to finish"_qs);
}

void TestDictationHUDView::cardTranslateChipCycles()
{
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::listening());
    TranslateChip *chip = rig.card().translateChip();
    QCOMPARE(chip->toolTip(), u"Translate: click to switch between Off, Spanish, French and German"_qs);
    QCOMPARE(accessibleName(chip), u"Translate: off"_qs);
    // Kept to check at the end that a full round brings the chip back to its first size.
    const QSize offSize = chip->sizeHint();
    QCOMPARE(offSize.height(), 30);

    const QList<std::tuple<QString, QString, QString>> steps {
        { u"ES"_qs, u"es"_qs, u"Translating into Spanish"_qs },
        { u"FR"_qs, u"fr"_qs, u"Translating into French"_qs },
        { u"DE"_qs, u"de"_qs, u"Translating into German"_qs },
        { QString(), QString(), u"Translate: off"_qs },
    };
    // Each click goes one step on, from off through Spanish, French and German back to off. The
    // chip's text, the stored setting and the accessible name must change together. After the last
    // step the setting still exists, as an empty string.
    for (const auto &[code, stored, name] : steps) {
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        QCOMPARE(chip->text(), code);
        QCOMPARE(rig.defaults.stringValue(u"translationTarget"_qs), std::optional<QString>(stored));
        QCOMPARE(accessibleName(chip), name);
        // The same chip redraws; the dictation goes on.
        QCOMPARE(rig.card().translateChip(), chip);
    }
    QCOMPARE(chip->sizeHint(), offSize);
    QCOMPARE(rig.state->dictationState(), DictationState::listening());
}

void TestDictationHUDView::cardCancel()
{
    ViewRig rig(u"card"_qs);
    // Started through the application state rather than set on the display, so that the button has
    // a running dictation to cancel.
    QVERIFY(rig.state->startDictation());
    rig.settle();
    CancelButton *cancel = rig.card().cancelButton();
    QCOMPARE(cancel->toolTip(), u"Cancel"_qs);
    QCOMPARE(accessibleName(cancel), u"Cancel dictation"_qs);
    // The circle that fits this square has a radius of 15 px. The corner point clicked below is
    // about 20 px from the centre, so it lies inside the widget but outside the circle.
    QCOMPARE(cancel->size(), QSize(30, 30));
    // Only the circle clicks.
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(rig.state->dictationState(), DictationState::listening());
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    QCOMPARE(rig.state->dictationState(), DictationState::idle());
}

void TestDictationHUDView::cardProcessing()
{
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::processing());
    // With no voice chosen, the title says you and the glyph is a general one. Once a voice is
    // set, below, its name and its own icon take their places.
    QCOMPARE(rig.card().title(), u"Writing as you"_qs);
    QCOMPARE(rig.card().headerItems(), (QStringList { u"glyph"_qs, u"writing"_qs, u"space"_qs, u"thinkingDots"_qs }));
    QCOMPARE(rig.card().findChild<SymbolBadge *>(u"glyph"_qs)->symbol(), u"sparkles"_qs);
    // No transcript means no count at all, not a count of zero.
    QCOMPARE(rig.card().wordCountText(), QString());

    rig.state->display().setPartialTranscript(u"hello"_qs);
    // The noun doesn't change with the number, so one word also reads as words.
    QCOMPARE(rig.card().wordCountText(), u"1 words heard"_qs);

    rig.useVoice(u"Professional"_qs);
    rig.state->setTranslationTarget(TranslationTarget::french);
    rig.settle();
    QCOMPARE(rig.card().title(), u"Writing as Professional in French"_qs);
    QCOMPARE(rig.card().findChild<SymbolBadge *>(u"glyph"_qs)->symbol(), rig.state->effectivePersona()->iconName());
    rig.state->setTranslationTarget(TranslationTarget::off);
    // No settle here: the title follows a change of target directly.
    QCOMPARE(rig.card().title(), u"Writing as Professional"_qs);
}

void TestDictationHUDView::cardSkeletonLines()
{
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::processing());
    const QList<SkeletonLine *> lines = rig.card().skeletonLines();
    QCOMPARE(lines.size(), 3);
    // The visible bars, rounded to whole pixels, are about 92, 78 and 54 percent of the 384 px
    // each widget takes up.
    const QList<int> lengths { 353, 300, 207 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines.at(i)->width(), 384);
        QCOMPARE(qRound(lines.at(i)->lineWidth()), lengths.at(i));
        QCOMPARE(lines.at(i)->height(), 9);
        if (i > 0)
            QCOMPARE(lines.at(i)->y() - lines.at(i - 1)->geometry().bottom() - 1, 8);
    }
}

void TestDictationHUDView::cardInserted_data()
{
    QTest::addColumn<std::optional<AppState::InsertionSummary>>("summary");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("words");

    // The result line has three forms. A known application is named, a missing summary or name
    // gives a general wording, and words that were only copied say so even when a name is known.
    QTest::newRow("no summary") << std::optional<AppState::InsertionSummary>() << u"Inserted into your app"_qs
                                << u"0 words"_qs;
    QTest::newRow("no name") << std::optional(AppState::InsertionSummary { std::nullopt, 1, u"Hi."_qs, false })
                             << u"Inserted into your app"_qs << u"1 words"_qs;
    QTest::newRow("named") << std::optional(AppState::InsertionSummary { u"Kate"_qs, 12, u"Hi."_qs, false })
                           << u"Inserted into Kate"_qs << u"12 words"_qs;
    QTest::newRow("copied") << std::optional(AppState::InsertionSummary { u"Kate"_qs, 2, u"Hi there."_qs, true })
                            << u"Copied to clipboard"_qs << u"2 words"_qs;
}

void TestDictationHUDView::cardInserted()
{
    QFETCH(std::optional<AppState::InsertionSummary>, summary);
    QFETCH(QString, line);
    QFETCH(QString, words);
    ViewRig rig(u"card"_qs);
    rig.state->display().setLastInsertion(summary);
    rig.set(DictationState::inserted());
    // Lets the background finish easing, or the mint comparison below would see a colour on the
    // way.
    AnimationClock::shared().advance(180);
    QCOMPARE(rig.card().title(), line);
    QCOMPARE(rig.card().wordCountText(), words);
    QCOMPARE(rig.card().backgroundColor().rgb(), Brand::mint.rgb());
    QCOMPARE(rig.card().palette().color(QPalette::WindowText), Brand::mintInk);
    QCOMPARE(rig.card().preview()->text(), summary ? summary->preview : QString());

    // Copy writes the summary's preview. Without a summary there is nothing to copy, and the
    // clipboard must stay untouched.
    QTest::mouseClick(rig.card().copyButton(), Qt::LeftButton);
    QCOMPARE(rig.clipboard.writtenTexts, summary ? QStringList { summary->preview } : QStringList());
}

void TestDictationHUDView::resultSaysTheWordsWentOutUntranslated_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("copiedOnly");
    QTest::newRow("mini, inserted") << u"mini"_qs << false;
    QTest::newRow("mini, copied") << u"mini"_qs << true;
    QTest::newRow("card, inserted") << u"card"_qs << false;
    QTest::newRow("card, copied") << u"card"_qs << true;
}

void TestDictationHUDView::resultSaysTheWordsWentOutUntranslated()
{
    QFETCH(QString, style);
    QFETCH(bool, copiedOnly);
    const QString message = u"Couldn't translate into Spanish right now. Your original words were used."_qs;
    ViewRig rig(style);
    rig.state->display().setLastInsertion(AppState::InsertionSummary { u"Kate"_qs, 2, u"Hi there."_qs, copiedOnly });
    rig.set(DictationState::inserted());
    // The same result without the message, measured first so that the growth can be told apart
    // from other changes in size.
    const QSize plain = rig.view->sizeHint();
    // The fifth field carries the reason why the translation failed. The other fields stay as they
    // were.
    rig.state->display().setLastInsertion(
        AppState::InsertionSummary { u"Kate"_qs, 2, u"Hi there."_qs, copiedOnly, message });
    rig.settle();

    // The whole message is shown, uncut, in the result the user is looking at.
    QStringList shown;
    // Searches all visible texts instead of one known widget, because the two styles place the
    // message differently.
    for (const QWidget *widget : rig.view->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            shown << label->text();
        // Joins the lines as painted. Wrapping at spaces gives the message back whole, while an
        // ellipsis would make it differ.
        if (const auto *text = qobject_cast<const OverlayText *>(widget))
            shown << text->shownLines().join(u' ');
    }
    QVERIFY2(shown.contains(message), qPrintable(shown.join(u" | "_qs)));
    // It takes room of its own: the result grows rather than squeezing what was there.
    QVERIFY(rig.view->sizeHint().height() > plain.height());
    if (style == u"card") {
        QCOMPARE(rig.card().title(), copiedOnly ? u"Copied to clipboard"_qs : u"Inserted into Kate"_qs);
        QCOMPARE(rig.card().preview()->text(), u"Hi there."_qs);
    }

    // A failure never wears success's look: the warning mark in place of the check, on the
    // warning's colour rather than success's green.
    AnimationClock::shared().advance(180);
    // Collects the symbols of the visible badges only, so a hidden check mark doesn't count.
    QStringList marks;
    for (const SymbolBadge *badge : rig.view->findChildren<SymbolBadge *>()) {
        if (badge->isVisible())
            marks << badge->symbol();
    }
    QVERIFY2(!marks.contains(u"checkmark"_qs), qPrintable(marks.join(u", "_qs)));
    QVERIFY2(marks.contains(style == u"card" ? u"exclamationmark"_qs : u"exclamationmark.circle.fill"_qs),
        qPrintable(marks.join(u", "_qs)));
    // The card turns to its warning colour. The capsule keeps the ink it also has while listening,
    // so there the warning rests on the mark alone.
    QCOMPARE(rig.view->content()->backgroundColor().rgb(), (style == u"card" ? Brand::blush : Brand::ink).rgb());
    // Read aloud as the dictation's status, with the reason.
    QAccessibleInterface *overlay = QAccessible::queryAccessibleInterface(rig.view.get());
    QCOMPARE(overlay->role(), QAccessible::StatusBar);
    QCOMPARE(overlay->text(QAccessible::Name), u"Dictation"_qs);
    // The description puts the result before the reason. It names the application in the mini
    // style too, where the capsule's own text doesn't.
    QCOMPARE(overlay->text(QAccessible::Description),
        (copiedOnly ? u"Copied to clipboard. "_qs : u"Inserted into Kate. "_qs) + message);
}

void TestDictationHUDView::cardPreviewShowsThreeLinesAndCopiesThemAll()
{
    ViewRig rig(u"card"_qs);
    const QString preview = u"First line\nSecond line\nThird line\nFourth line\nFifth line"_qs;
    // Starts with two formats on the clipboard, so that a leftover HTML entry would show if the
    // copy only replaced the plain text.
    rig.clipboard.current = { { u"text/plain"_qs, QByteArray("earlier") }, { u"text/html"_qs, QByteArray("<b>") } };
    rig.state->display().setLastInsertion(AppState::InsertionSummary { u"Kate"_qs, 10, preview, false });
    rig.set(DictationState::inserted());
    // The third line would fit by itself. Its ellipsis tells the user that more lines follow.
    QCOMPARE(
        rig.card().preview()->shownLines(), (QStringList { u"First line"_qs, u"Second line"_qs, u"Third line…"_qs }));
    QCOMPARE(rig.card().copyButton()->text(), u"Copy"_qs);

    QTest::mouseClick(rig.card().copyButton(), Qt::LeftButton);
    // Plain text only, the whole preview, replacing what was there.
    QCOMPARE(rig.clipboard.current, (ClipboardContents { { u"text/plain"_qs, preview.toUtf8() } }));
    // Time passes to show that the copy stays: nothing puts the earlier contents back, and the
    // preview is written once.
    rig.clock.advance(5s);
    QCOMPARE(rig.clipboard.writtenTexts, QStringList { preview });
}

void TestDictationHUDView::cardLongErrorGrowsTheCardUncut()
{
    ViewRig rig(u"card"_qs);
    rig.set(DictationState::error(u"No."_qs));
    const int shortHeight = rig.card().fittingSize().height();
    rig.set(DictationState::error(kLongError + u' ' + kLongError));
    // The card has to grow by clearly more than a rounding difference, here over 30 px.
    QVERIFY(rig.card().fittingSize().height() > shortHeight + 30);
    const QStringList lines = rig.card().message()->shownLines();
    QVERIFY(lines.size() >= 3);
    // Joined with spaces, the painted lines give the whole text, so no line was cut and no word
    // was lost where the text wraps.
    QCOMPARE(lines.join(u' '), kLongError + u' ' + kLongError);
    // The widget gets the full height its text needs at this width. Any less would clip the last
    // line.
    QCOMPARE(rig.card().message()->height(), rig.card().message()->heightForWidth(rig.card().message()->width()));
}

void TestDictationHUDView::shadowIsKeptPerSize()
{
    // The cache is shared by the whole program and earlier tests may have filled it, so the test
    // counts from here. It relies on this size and radius not having been asked for before.
    const int before = OverlayShadow::cachedCount();
    const QPixmap first = OverlayShadow::pixmap(QSizeF(440, 200), 28);
    const QPixmap again = OverlayShadow::pixmap(QSizeF(440, 200), 28);
    // Equal cache keys mean that both pixmaps share the same image, so the second call drew
    // nothing new.
    QCOMPARE(first.cacheKey(), again.cacheKey());
    QCOMPARE(OverlayShadow::cachedCount(), before + 1);
    // Soft and strongest under the middle of the shape.
    const QImage image = first.toImage();
    const QPoint middle(image.width() / 2, image.height() / 2);
    QVERIFY(qAlpha(image.pixel(middle)) > 100);
    // The shadow is part transparent even at its strongest: alpha in the middle is 101 to 116 out
    // of 255, and it has faded to 0 at the corner.
    QVERIFY(qAlpha(image.pixel(middle)) <= 116);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

QTEST_MAIN(TestDictationHUDView)
#include "tst_DictationHUDView.moc"
