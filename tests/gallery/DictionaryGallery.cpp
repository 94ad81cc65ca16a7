// Gallery entries of the Dictionary screen: empty, a grid of words, a chip under the pointer, a
// search that finds nothing (short, and as long as a dictation), and the entry editor adding,
// refusing a duplicate and editing.

#include "Gallery.h"

#include "Features/Dictionary/DictionaryModel.h"
#include "Features/Dictionary/DictionaryView.h"
#include "Features/Dictionary/WordChip.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>

using namespace Gallery;

namespace {

// A sample word in plain C strings, encoded as UTF-8. A null pronunciation or note means the entry
// has none; the word itself must always be set.
struct Sample
{
    const char *word;
    const char *pronunciation;
    const char *notes;
};

// The duplicate entry needs Kanban to stay in this list, and the no-match entry needs every word
// to stay clear of zebra.
const Sample kSamples[] = {
    { "Kanban", "kan ban", nullptr },
    { "Siobhán", "shi vawn", "My manager" },
    { "Kubernetes", "koo ber net ees", nullptr },
    { "Grafana", nullptr, "Dashboards for the standup" },
    { "PostgreSQL", "post gres", nullptr },
    { "Tavro", nullptr, nullptr },
    { "OAuth", "oh auth", nullptr },
    { "Élodie", "ay lo dee", "Design team" },
    { "Anthropic", nullptr, "The customer in Q3" },
    { "Jira", "jeer uh", nullptr },
    { "Figma", nullptr, "Where the mockups live" },
};

// The Dictionary screen over its own store, on the window's paper.
class Scene final : public QWidget
{
public:
    // Each scene owns a store of its own, so words added for one picture never appear in another.
    // The store is filled and saved before the view is built on its context.
    explicit Scene(bool filled)
        : container(tavroSchema(), ModelConfiguration::inMemory())
    {
        ModelContext &context = container.mainContext();
        if (filled) {
            // A fixed start in UTC keeps the dates the same on every run and in every time zone.
            // Each word is dated a day after the one before, so the first is 1 February and the
            // ninth 9 February, and no two tie.
            const QDateTime start(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc());
            int i = 0;
            for (const Sample &sample : kSamples) {
                // The null test keeps a missing value as nullopt; fromUtf8 on a null pointer would
                // give an empty string that counts as present.
                const auto optional = [](const char *value) {
                    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
                };
                context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), QString::fromUtf8(sample.word),
                    optional(sample.pronunciation), optional(sample.notes), start.addDays(i++)));
            }
            context.save();
        }
        view = new DictionaryView(context, {}, this);
        view->model()->completeIndex();
        // No layout joins the two, so the view's size and the scene's fixed size below must be
        // changed together.
        view->setGeometry(0, 0, 1000, 620);
        setFixedSize(1000, 620);
    }

    // The editor sheet over the screen, as the window shows it.
    DictionaryEntryEditor *sheet(const DictionaryEntryEditor::Mode &mode)
    {
        // The editor is asked for only after openEditor has run, and the pointer is handed on
        // without passing ownership.
        view->openEditor(mode);
        return view->editor();
    }

    ModelContainer container;
    DictionaryView *view = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Brand::paper); }
};

Scene *scene(QWidget *widget)
{
    // The cast is unchecked. It holds because every entry in this file builds a Scene, and the
    // second function receives that same widget.
    return static_cast<Scene *>(widget);
}

const Registrar registrar([] {
    add(u"dictionary"_qs, u"empty"_qs, [] { return new Scene(false); });
    add(u"dictionary"_qs, u"grid"_qs, [] { return new Scene(true); });
    add(
        u"dictionary"_qs, u"hover"_qs, [] { return new Scene(true); },
        [](QWidget *widget) {
            WordGrid *grid = scene(widget)->view->grid();
            // visualRect answers in the viewport's coordinates, so the event is sent to the
            // viewport, not to the grid. sendEvent delivers it at once and does not take
            // ownership, so the event can live on the stack.
            const QPoint at = grid->visualRect(grid->model()->index(1, 0)).center();
            QMouseEvent move(
                QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &move);
        });
    // The spaces round the word put a search with untrimmed ends through the field.
    add(
        u"dictionary"_qs, u"no-match"_qs, [] { return new Scene(true); },
        [](QWidget *widget) { scene(widget)->view->searchField()->setText(u"  zebra "_qs); });
    // A search as long as a dictation: two lines of it in the tile, the second cut short.
    add(
        u"dictionary"_qs, u"no-match-long"_qs, [] { return new Scene(true); },
        [](QWidget *widget) {
            QString search;
            // The phrase has 49 characters, so twelve rounds give 588 and a thirteenth ends the
            // loop at 637.
            while (search.size() < 600)
                search += u"the quarterly budget review for the north office "_qs;
            scene(widget)->view->searchField()->setText(search);
        });
    add(
        u"dictionary"_qs, u"add"_qs, [] { return new Scene(true); },
        [](QWidget *widget) { scene(widget)->sheet(DictionaryEntryEditor::Mode::add()); });
    add(
        u"dictionary"_qs, u"duplicate"_qs, [] { return new Scene(true); },
        [](QWidget *widget) {
            DictionaryEntryEditor *editor = scene(widget)->sheet(DictionaryEntryEditor::Mode::add());
            // Differs from the stored Kanban in case and outer spaces, so the clash shows only if
            // the comparison ignores both. The pronunciation differs as well, leaving the word as
            // the only thing repeated.
            editor->wordField()->setText(u" kanban "_qs);
            editor->pronunciationField()->setText(u"can ban"_qs);
        });
    add(
        u"dictionary"_qs, u"edit"_qs, [] { return new Scene(true); },
        [](QWidget *widget) {
            Scene *s = scene(widget);
            // Position 8 is counted in the model's order, which need not be that of kSamples. The
            // filled scene has eleven words, so the position exists.
            s->sheet(DictionaryEntryEditor::Mode::edit(s->view->model()->entry(8)));
        });
});

} // namespace
