// Gallery entries of the collection's characters: every picture on its stage, collected and
// locked, and the celebration card as the panel shows it.

#include "Gallery.h"

#include "App/TavroApp.h"
#include "Features/Collection/CelebrationCard.h"
#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/TavryStage.h"
#include "Models/Milestone.h"
#include "Models/Special.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "support/CollectionCharacters.h"

#include <QPainter>
#include <QRandomGenerator>

using namespace Gallery;

namespace {

// Every character twice, collected above and locked below, each on its stage with its id.
class ContactSheet final : public QWidget
{
public:
    // Grid measures in pixels: the sheet is 11 × 112 = 1232 wide, and each row takes 112 for the
    // picture plus 16 for the id.
    static constexpr int columns = 11;
    static constexpr int cell = 112;
    static constexpr int label = 16;

    ContactSheet()
        : m_characters(everyCollectionCharacter())
    {
        // Rounds up so that a part-filled last row still counts: 23 characters give 33 / 11 = 3
        // rows, 22 give 32 / 11 = 2. paintEvent() repeats this sum, and the two must agree or the
        // locked block runs past the fixed height.
        const int rows = int((m_characters.size() + columns - 1) / columns);
        setFixedSize(columns * cell, 2 * rows * (cell + label) + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Brand::paper);
        const int rows = int((m_characters.size() + columns - 1) / columns);
        painter.setFont(kfont(10, BrandFont::semibold, 0));
        for (int pass = 0; pass < 2; ++pass) {
            const bool unlocked = pass == 0;
            // The locked block starts 16 px below the collected one; with 3 rows that is 3 × 128 +
            // 16 = 400.
            const int top = pass * (rows * (cell + label) + 16);
            for (qsizetype i = 0; i < m_characters.size(); ++i) {
                // Whole-number division picks the row and the remainder the column: character 12
                // goes to column 1, row 1, at x = 116 and 132 below the block's top. The inset of
                // 4 on each side leaves a frame of 104.
                const QRectF frame(
                    (i % columns) * cell + 4, top + (i / columns) * (cell + label) + 4, cell - 8, cell - 8);
                // The stage is painted first so that the character stands on top of it.
                TavryStage::paint(painter, frame, unlocked, 16);
                CollectionArt::paint(painter, frame, m_characters[i], unlocked, 6);
                painter.setPen(Brand::muted);
                painter.drawText(QRectF(frame.left(), frame.bottom() + 1, frame.width(), label),
                    Qt::AlignHCenter | Qt::AlignTop, m_characters[i].id);
            }
        }
    }

private:
    QList<Milestone::Character> m_characters;
};

// The card as the panel shows it, over a plain backdrop standing in for the desktop.
QWidget *celebration(const Unlock &unlock, bool reduceMotion)
{
    // Static because the card is given its address, and seeded with a constant so that the
    // sequence is the same on each run. Later cards continue the sequence instead of restarting
    // it.
    static QRandomGenerator random(39);
    return backdrop(Brand::track, new CelebrationCard(unlock, {}, reduceMotion, &random), 0);
}

// The burst mid-flight, the card nearly in place.
void midBurst(QWidget *widget)
{
    // The widget passed in is the backdrop, so the card has to be looked up inside it. The replay
    // must start before the shared clock is advanced, and the freeze comes last to hold that
    // moment.
    if (auto *card = widget->findChild<CelebrationCard *>())
        card->replay();
    AnimationClock::shared().advance(420);
    freeze(widget);
}

// Finds the milestone by its id and builds the reason from its title. An unknown id gives a
// default Unlock instead of an error, so a mistyped id shows up only in the picture.
Unlock milestoneUnlock(const QString &id)
{
    for (const Milestone &milestone : Milestones::all()) {
        if (milestone.id() == id)
            return Unlock { milestone.character, u"You've now written "_qs + milestone.title };
    }
    return {};
}

// The entries hand over functions that make widgets, not widgets: this constant is initialised at
// start-up, when no QApplication exists yet.
const Registrar registrar([] {
    add(u"art"_qs, u"contact-sheet"_qs, [] { return new ContactSheet; });
    add(
        u"celebration"_qs, u"milestone"_qs, [] { return celebration(milestoneUnlock(u"pirate"_qs), false); }, midBurst);
    add(u"celebration"_qs, u"special"_qs, [] {
        // Chosen by position, counted from zero, so reordering the specials changes which one this
        // entry shows.
        const Special &christmas = Specials::all().at(9);
        return celebration(Unlock { christmas.character, christmas.done }, false);
    });
    add(u"celebration"_qs, u"long-reason"_qs, [] {
        Unlock unlock = milestoneUnlock(u"archmage"_qs);
        // Only the character is kept from the lookup; the reason is replaced to show the card with
        // a much longer text.
        unlock.reason = u"You've now written the entire Harry Potter series, more than a million words spoken "
                        u"into Tavro, one dictation at a time"_qs;
        return celebration(unlock, false);
    });
    add(u"celebration"_qs, u"reduce-motion"_qs, [] {
        const Special welcome = TavroApp::welcomeSpecial();
        return celebration(Unlock { welcome.character, welcome.done }, true);
    });
});
} // namespace
