// Gallery entries of the Collection tab: each tab fresh, partway and complete, the showcase of a
// locked and of a collected character, and the share card at its three headline sizes.

#include "Gallery.h"

#include "Features/Collection/CollectionView.h"
#include "Features/Collection/ShareCard.h"
#include "Features/Collection/TavryShowcase.h"
#include "Models/Account.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/Brand.h"
#include "support/AppStateRig.h"
#include "support/FakeInsertionPlatform.h"

#include <QApplication>

using namespace Gallery;

namespace {

// What a Collection screen of the gallery stands on; it lives as long as the screen.
struct Scene final : QObject
{
    AppStateRig app;
    std::unique_ptr<AccountStore> accounts;
    FakeClipboard clipboard;
};

QStringList everySpecialAndSkill()
{
    QStringList ids { Collection::welcomeId };
    for (const Special &special : Specials::all())
        ids.append(special.id());
    for (const Special &skill : Skills::all())
        ids.append(skill.id());
    return ids;
}

CollectionView *makeScreen(qint64 words, const QStringList &unlocked, bool accountService = true)
{
    auto *scene = new Scene;
    scene->app.clock.setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0), QTimeZone::utc()));
    AppState &state = scene->app.make();
    ModelContext &context = scene->app.openStore();
    const QDateTime now = scene->app.clock.now();
    auto account = std::make_shared<Account>(std::nullopt, 0, now, now, now);
    account->setWordsAllTime(words);
    account->setSpecialsUnlocked(unlocked);
    context.insert(account);
    context.save();
    scene->accounts = std::make_unique<AccountStore>(AccountStore::Environment { &scene->app.clock, {} });
    scene->accounts->attach(context);
    state.setAccountStore(scene->accounts.get());
    ShareCardButtons::Environment share;
    share.clipboard = &scene->clipboard;
    auto *view = new CollectionView(state, share, false, accountService);
    scene->setParent(view);
    view->setFixedSize(960, 720);
    return view;
}

const Registrar registrar([] {
    const QStringList partway { Collection::welcomeId, Specials::all()[0].id(), Specials::all()[3].id(),
        Skills::all()[1].id() };
    struct Stage
    {
        QString name;
        qint64 words;
        QStringList unlocked;
    };
    const QList<Stage> stages { { u"fresh"_qs, 0, {} }, { u"partway"_qs, 31'000, partway },
        { u"complete"_qs, 1'084'000, everySpecialAndSkill() } };
    // A build that names no account service: the welcome card asks for no sign-up.
    add(u"collection"_qs, u"no-account-service"_qs, [] { return backdrop(Brand::paper, makeScreen(0, {}, false), 0); });
    for (const Stage &stage : stages) {
        for (const CollectionTab tab : allCases<CollectionTab>()) {
            const QString name = rawValue(tab).toLower() + u"-"_qs + stage.name;
            // Each visit opens on Words: the tab is chosen once the screen is up.
            add(
                u"collection"_qs, name,
                [stage] { return backdrop(Brand::paper, makeScreen(stage.words, stage.unlocked), 0); },
                [tab](QWidget *widget) { widget->findChild<CollectionView *>()->setTab(tab); });
        }
    }

    // The showcase over the collection: the milestone being worked toward, and a collected one.
    add(
        u"showcase"_qs, u"locked"_qs, [partway] { return backdrop(Brand::paper, makeScreen(31'000, partway), 0); },
        [](QWidget *widget) {
            auto *view = widget->findChild<CollectionView *>();
            const QList<CollectionEntry> &words = view->entries().words;
            view->showEntry(
                *std::find_if(words.cbegin(), words.cend(), [](const CollectionEntry &e) { return e.progress; }));
        });
    add(
        u"showcase"_qs, u"unlocked"_qs, [partway] { return backdrop(Brand::paper, makeScreen(31'000, partway), 0); },
        [](QWidget *widget) {
            auto *view = widget->findChild<CollectionView *>();
            view->showEntry(view->entries().words[3]);
        });

    add(
        u"showcase"_qs, u"image-copied"_qs,
        [partway] { return backdrop(Brand::paper, makeScreen(31'000, partway), 0); },
        [](QWidget *widget) {
            auto *view = widget->findChild<CollectionView *>();
            view->showEntry(view->entries().words[3]);
            view->showcase()->shareButtons()->copyImage();
            QApplication::processEvents();
        });

    const QList<std::pair<QString, Milestone>> cards {
        { u"76"_qs, Milestones::all()[0] },
        { u"62"_qs,
            *std::find_if(Milestones::all().cbegin(), Milestones::all().cend(),
                [](const Milestone &m) { return m.title.size() >= 19 && m.title.size() <= 30; }) },
        { u"50"_qs,
            *std::find_if(Milestones::all().cbegin(), Milestones::all().cend(),
                [](const Milestone &m) { return m.title.size() >= 31; }) },
        // A long title at the largest size, which shrinks to fit the card.
        { u"76-long"_qs,
            *std::find_if(Milestones::all().cbegin(), Milestones::all().cend(),
                [](const Milestone &m) { return m.title == u"a Velloran sonnet"; }) },
    };
    for (const auto &[size, milestone] : cards) {
        add(u"sharecard"_qs, size,
            [milestone] { return new ShareCard(milestone.character, ShareCardContent::milestone(milestone)); });
    }
});

} // namespace
