// Gallery entries of the History screen: the list by day with a session chosen, a search, a
// search that finds nothing, a session that has gone, and the delete confirmation; the session's
// detail with a rewrite running, shown or failed, "Copied", a session without an application or
// voice, and the share menu; also the search field on its own and Home's recent rows.

#include "Gallery.h"

#include "App/AppRouter.h"
#include "Features/History/SessionDetailParts.h"
#include "Features/History/SessionDetailView.h"
#include "Features/History/SessionListModel.h"
#include "Features/History/SessionListView.h"
#include "Features/History/SessionRows.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "Utilities/PillButton.h"
#include "support/FakeClock.h"
#include "support/FakeCompositionProvider.h"
#include "support/FakeInsertionPlatform.h"

#include "Utilities/ConfirmationDialog.h"
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using namespace Gallery;

namespace {

const QTimeZone kZone("Europe/Berlin");

// Pins "now" to 12 March 2026, 16:20 in Berlin, with US English formats, so dates and times in the
// pictures do not follow the machine's clock, zone or language. Scene counts its samples back from
// the same day.
SessionDates galleryDates()
{
    return SessionDates(
        Calendar(kZone), Calendar(kZone).date(2026, 3, 12, 16, 20), QLocale(QLocale::English, QLocale::UnitedStates));
}

// One dictation, as plain literals read as UTF-8. A null app, bundle or voice means the session
// has none; a null said means the spoken words equal the text.
struct Sample
{
    int daysAgo;
    int hour;
    int minute;
    const char *app;
    const char *bundle;
    const char *voice;
    const char *text;
    const char *said = nullptr; // what was said, when it differs from the text
    double seconds = 6.0;
};

// The order matters: Scene's chosen is an index into this list. Index 1 is the default selection
// and has a differing said; index 2 has no application or voice and is used by the no-app-no-voice
// entry. Put new samples at the end, or adjust those indexes.
const Sample kSamples[] = {
    { 0, 16, 2, "Mail", "org.gnome.Evolution", "Professional",
        "Thanks for the notes. I'll send the revised draft over by Friday afternoon at the latest." },
    { 0, 11, 41, "Slack", "com.slack.Slack", "Casual", "Lunch at one? The new place on the corner has a terrace.",
        "um so lunch at one? the uh new place on the corner, it has a terrace", 4.6 },
    { 0, 9, 15, nullptr, nullptr, nullptr, "Remember to water the plants and call the landlord about the heating.",
        "okay so remember to water the plants, the ones on the balcony and the big one in the hall, and then uh "
        "call the landlord about the heating because it still makes that knocking noise at night, and ask if "
        "someone can come by this week, maybe Thursday, or Friday morning works too, and oh also mention the "
        "window in the kitchen that doesn't close properly, it's been like that since the storm, and the "
        "hallway light flickers",
        0.8 },
    { 1, 18, 30, "Terminal", "org.gnome.Terminal", nullptr, "git commit with the message fix the flaky upload test" },
    { 1, 10, 5, "Firefox", "org.mozilla.firefox", "Executive",
        "Quarterly numbers look strong.\nMargins held up better than expected." },
    { 4, 14, 48, "Notes", "org.gnome.Notes", "Creative", "A lighthouse keeper who collects lost messages in bottles." },
    { 9, 8, 30, "Mail", "org.gnome.Evolution", "My voice", "Could we move our call to Thursday at ten?" },
};

// What a History screen of the gallery stands on: the store, the router and the screen, over
// the window's paper.
class Scene final : public QWidget
{
public:
    // A forcedId wins over select and chosen, and need not belong to a stored session. Otherwise
    // select picks the sample at index chosen, which must lie within kSamples; with select false
    // nothing is selected.
    explicit Scene(bool select = true, std::optional<QUuid> forcedId = std::nullopt, int chosen = 1)
        : container(tavroSchema(), ModelConfiguration::inMemory())
    {
        // Rewrites wait in the fake until releaseRewrites is called, which is what lets an entry
        // show one still running.
        rewriter->holdRewrites = true;
        ModelContext &context = container.mainContext();
        const Calendar calendar(kZone);
        for (const Sample &sample : kSamples) {
            // Whole days are taken off the calendar date, then the sample's own time is set:
            // daysAgo 4 at 14:48 becomes 8 March, 14:48.
            const QDate day = QDate(2026, 3, 12).addDays(-sample.daysAgo);
            const auto text = QString::fromUtf8(sample.text);
            // Turns a null literal into an absent value rather than an empty string, so the
            // session really has no application or voice.
            const auto optional = [](const char *value) {
                return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
            };
            const QString said = sample.said ? QString::fromUtf8(sample.said) : text;
            sessions.append(std::make_shared<DictationSession>(QUuid::createUuid(),
                calendar.date(day.year(), day.month(), day.day(), sample.hour, sample.minute), said, text, std::nullopt,
                OutputMode::clean, optional(sample.bundle), optional(sample.app), sample.seconds, std::nullopt,
                optional(sample.voice)));
            context.insert(sessions.last());
        }
        // The samples are saved and the selection is made before the view is built, so the view
        // starts from a filled store and a settled choice.
        context.save();
        if (forcedId)
            router.setSelectedSessionID(forcedId);
        else if (select)
            router.setSelectedSessionID(sessions[chosen]->id());
        SessionDetailActions actions;
        // Hands out the scene's own fake, so the answer or failure that rewrite sets later reaches
        // the provider the view is using.
        actions.rewriter = [this] { return rewriter; };
        actions.clock = &clock;
        actions.clipboard = &clipboard;
        view = new SessionDetailView(context, router, {}, actions, nullptr, &galleryDates, this);
        view->setGeometry(0, 0, 1000, 600);
        // The scene has no layout; the view fills it because both are given the same 1000 by 600
        // size.
        setFixedSize(1000, 600);
    }

    // Rewrites with `action`; with an answer (or, when `fails`, a failure) it ends at once,
    // else it stays running.
    void rewrite(RewriteAction action, const std::optional<QString> &answer, bool fails = false)
    {
        // The rewrite must be started first: the lines below release a request that is already
        // held.
        view->rewrite(action);
        // With neither an answer nor a failure the request stays held, and the picture shows it
        // running.
        if (!answer && !fails)
            return;
        // The outcome is in place before the release, so the held request cannot finish with what
        // an earlier call left. Both fields are written each time, which clears the previous
        // failure when this call succeeds.
        rewriter->rewriteAnswer = answer;
        rewriter->rewriteFailure = fails ? std::make_exception_ptr(std::runtime_error("offline")) : nullptr;
        rewriter->releaseRewrites();
        // Runs the event loop until the view reports the end, so the picture shows the outcome and
        // not the wait.
        while (view->rewriting())
            QApplication::processEvents();
    }

    std::shared_ptr<FakeCompositionProvider> rewriter = std::make_shared<FakeCompositionProvider>();
    FakeClock clock;
    FakeClipboard clipboard;
    ModelContainer container;
    AppRouter router;
    QList<std::shared_ptr<DictationSession>> sessions;
    SessionDetailView *view = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Brand::paper); }
};

// The widget must be a Scene, as the cast is unchecked. Events are processed once after the text
// is set, so that work the change has queued gets a chance to run before the picture.
void search(const QString &text, QWidget *widget)
{
    static_cast<Scene *>(widget)->view->searchField()->setText(text);
    QApplication::processEvents();
}

// Runs during static initialisation, before there is a QApplication, so it must not create widgets
// itself. It just stores functions; the scenes are made when those are called.
const Registrar registrar([] {
    add(u"history"_qs, u"list"_qs, [] { return new Scene; });
    add(
        u"history"_qs, u"search"_qs, [] { return new Scene; }, [](QWidget *widget) { search(u"mail"_qs, widget); });
    add(
        u"history"_qs, u"no-results"_qs, [] { return new Scene; },
        [](QWidget *widget) { search(u"giraffe"_qs, widget); });
    // A fresh UUID matches none of the samples, so the selection points at a session the store
    // does not hold.
    add(u"history"_qs, u"gone"_qs, [] { return new Scene(true, QUuid::createUuid()); });
    add(
        u"history"_qs, u"delete-confirm"_qs, [] { return new Scene; },
        [](QWidget *widget) { static_cast<Scene *>(widget)->view->requestDelete(); });

    // The session's detail.
    const QString formal = u"Would one o'clock suit you for lunch? The new restaurant on the corner has a terrace."_qs;
    add(u"session"_qs, u"detail"_qs, [] { return new Scene; });
    add(
        u"session"_qs, u"rewriting"_qs, [] { return new Scene; },
        [](QWidget *widget) { static_cast<Scene *>(widget)->rewrite(RewriteAction::moreFormal, std::nullopt); });
    // The answer is captured by value because afterShow runs long after the registering function
    // and its local string are gone.
    add(
        u"session"_qs, u"rewritten"_qs, [] { return new Scene; },
        [formal](QWidget *widget) { static_cast<Scene *>(widget)->rewrite(RewriteAction::moreFormal, formal); });
    add(
        u"session"_qs, u"rewrite-error"_qs, [] { return new Scene; },
        [formal](QWidget *widget) {
            auto *scene = static_cast<Scene *>(widget);
            scene->rewrite(RewriteAction::moreFormal, formal);
            // The missing answer alone would leave this rewrite running; the true for fails is
            // what carries it past the early return. It follows a successful rewrite, so the
            // failure meets a view that has already shown an answer.
            scene->rewrite(RewriteAction::summarize, std::nullopt, true);
        });
    add(
        u"session"_qs, u"copied"_qs, [] { return new Scene; },
        [](QWidget *widget) { static_cast<Scene *>(widget)->view->copyButton()->click(); });
    add(u"session"_qs, u"no-app-no-voice"_qs, [] { return new Scene(true, std::nullopt, 2); });
    add(
        u"session"_qs, u"share-menu"_qs, [] { return new Scene; },
        [](QWidget *widget) {
            // The menu drawn over the screen where the window shows it: above Share, since the
            // button sits at the bottom of the window.
            auto *scene = static_cast<Scene *>(widget);
            PillButton *share = scene->view->shareButton();
            QMenu *menu = scene->view->shareMenu();
            // A QMenu is normally a popup window of its own, which a picture of the scene would
            // leave out. Qt::Widget makes it an ordinary child, drawn inside the scene.
            menu->setParent(scene, Qt::Widget);
            // The size must be settled before the height is used to place the menu.
            menu->adjustSize();
            const QPoint corner = share->mapTo(scene, QPoint(0, 0));
            // Leaves a gap of 4 pixels between the menu's bottom and the button's top: with the
            // button at y 540 and a menu 120 high, the menu goes to y 416.
            menu->move(corner.x(), corner.y() - menu->height() - 4);
            // Changing the parent hides a widget, so the menu has to be shown again, then raised
            // above the view that fills the scene.
            menu->show();
            menu->raise();
        });

    add(u"searchfield"_qs, u"empty"_qs,
        [] { return backdrop(Brand::white, new BentoSearchField(u"Search history"_qs, 170, true)); });
    add(u"searchfield"_qs, u"typed-white"_qs, [] {
        auto *field = new BentoSearchField(u"Search your words"_qs, 360, false);
        field->setText(u"tavro"_qs);
        return backdrop(Brand::paper, field);
    });

    add(
        u"recentrow"_qs, u"hover"_qs,
        [] {
            // Borrows the Scene for its store and samples; its own view is hidden further down,
            // leaving the list by itself.
            auto *scene = new Scene(false);
            auto *list = new SessionListView(scene);
            auto *model = new SessionListModel(scene->container.mainContext(), &galleryDates, list);
            list->setModel(model);
            list->setItemDelegate(new RecentRow(2, 68, list));
            // Hides the day headings so that just the session rows remain. The model must be set
            // first, since rows are hidden by their index in it.
            for (int row = 0; row < model->rowCount(); ++row)
                list->setRowHidden(row, model->kind(row) == SessionListModel::Kind::day);
            list->setStyleSheet(u"QListView { background: white; border: none; }"_qs);
            list->setGeometry(20, 20, 520, 360);
            scene->view->hide();
            return scene;
        },
        [](QWidget *widget) {
            // findChild prefers the most direct child, so this finds the scene's own list ahead of
            // one nested inside the hidden view.
            auto *list = widget->findChild<SessionListView *>();
            hover(list->viewport());
            // The enter event does not tell an item view which row is under the pointer; the hover
            // move does, through its position (100, 100) in the viewport.
            QHoverEvent move(QEvent::HoverMove, QPointF(100, 100), QPointF(100, 100), QPointF(90, 90));
            QApplication::sendEvent(list->viewport(), &move);
        });
});

} // namespace
