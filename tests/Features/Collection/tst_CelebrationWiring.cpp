/*
 * Joins a CelebrationPanel to a DictationRig through the panel's presenter and follows one
 * celebration from spoken words to an opened tab. The wrapper around the presenter counts the
 * cards asked for, and the handler set on the state records the tabs opened. The panel runs on the
 * rig's clock, so the rig is declared first and outlives it.
 */
#include "Features/Collection/CelebrationCard.h"
#include "Features/Collection/CelebrationPanel.h"
#include "support/DictationRig.h"

#include <QTest>

using namespace std::chrono_literals;

// The application state's celebrations reach the panel: a dictation that passes 12 words shows
// one card, and a click on it opens the main window on the Collection tab.
class TestCelebrationWiring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dictationPastTwelveWordsShowsOneCard();
};

void TestCelebrationWiring::dictationPastTwelveWordsShowsOneCard()
{
    DictationRig rig;
    CelebrationPanel panel(CelebrationPanel::Environment { &rig.clock, [] { return QPoint(5, 5); },
        [] {
            return QList<CelebrationPanel::Screen> { { QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 770) } };
        },
        [] { return true; }, [] { return false; }, nullptr });
    int presented = 0;
    const auto present = CelebrationPanel::presenter(panel);
    rig.presentCelebration = [&](const Unlock &unlock, std::function<void()> open) {
        ++presented;
        present(unlock, std::move(open));
    };
    AppState &state = rig.makeReady();
    QList<AppRouter::Tab> opened;
    state.setOpenMainWindow([&](AppRouter::Tab tab) { opened.append(tab); });

    // Seven words stay under the limit, so nothing shows yet; the six of the next dictation bring
    // the total to 13.
    rig.speak(u"one two three four five six seven"_qs);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(panel.state(), CelebrationPanel::State::hidden);
    rig.clock.advance(2s);

    rig.speak(u"eight nine ten eleven twelve thirteen"_qs);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(presented, 1);
    QCOMPARE(panel.state(), CelebrationPanel::State::shown);
    QVERIFY(panel.card());
    QCOMPARE(panel.card()->unlock().character.id, u"haiku"_qs);
    QCOMPARE(panel.card()->unlock().reason, u"You've now written a haiku"_qs);
    // The usable area ends at 770, not at the screen's 800, so the card's lower edge is at 700.
    QCOMPARE(panel.geometry().bottom() + 1, 770 - 70);

    QTest::mouseClick(panel.card(), Qt::LeftButton, {}, panel.card()->rect().center());
    QCOMPARE(opened, QList<AppRouter::Tab> { AppRouter::Tab::collection });
    QCOMPARE(panel.state(), CelebrationPanel::State::fading);
    // Far beyond both the fade and the card's own 6.5 s: neither may present or open anything a
    // second time.
    rig.clock.advance(10s);
    QCOMPARE(panel.state(), CelebrationPanel::State::hidden);
    QCOMPARE(presented, 1);
    QCOMPARE(opened.size(), 1);
}

QTEST_MAIN(TestCelebrationWiring)
#include "tst_CelebrationWiring.moc"
