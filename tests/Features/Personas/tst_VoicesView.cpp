/*
 * Drives a real voices view, over a real AppState and store, and checks what its actions leave
 * behind. A test builds its own fixture, acts through the view's methods or through mouse, key,
 * menu and accessibility events, then compares up to four places that have to agree: the store,
 * the grid's model, AppState's active voice and the id kept in the defaults. The store has to be
 * open before voices are added, and the voices have to be there before the active one is restored
 * and the view is built. Store reads can write pending changes, so the failure tests fetch their
 * voices before writes are made to fail.
 */
#include "Features/Personas/VoiceEditorPieces.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Features/Personas/VoiceGrid.h"
#include "Features/Personas/VoiceListModel.h"
#include "Features/Personas/VoicesView.h"
#include "Models/ModelContext.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"
#include "support/StoreSql.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// What the store holds when the view opens: the four built-in voices, no voice, or the four
// followed by the custom voices Letters and Notes, in that order.
enum class Stored { builtIns, nothing, builtInsAndMine };

// The Voices tab in a window of its own over a store (in memory, or a file when a test needs to
// make its saves fail) and the real AppState.
struct Rig
{
    // Order matters here: members are destroyed in reverse, so host goes first and deletes the
    // view, its child, while the account, the store and AppState that the view refers to still
    // exist.
    AppStateRig app;
    SignedInBackend account;
    QWidget host;
    VoicesView *view = nullptr;

    // On return the window is shown and, where the platform allows it, active. Pass onDisk when a
    // test has to reach the store by its path, as failWritesOfVoices() does.
    explicit Rig(Stored stored = Stored::builtIns, bool onDisk = false)
    {
        // AppState is made first and the store opened next; state() and context() dereference what
        // these two calls set up, so neither can be used earlier.
        AppState &state = app.make();
        ModelContext &context = onDisk ? app.openStore(ModelConfiguration::onDisk(app.storePath())) : app.openStore();
        if (stored != Stored::nothing)
            state.seedDefaultPersonasIfNeeded();
        // Uses view_create() although the view does not exist yet: it needs only the clock and the
        // open store. After the built-in voices, Letters gets sort order 13 and Notes 23.
        if (stored == Stored::builtInsAndMine) {
            for (const QString &name : { u"Letters"_qs, u"Notes"_qs })
                view_create(name);
        }
        // Comes after the voices are stored, so there is something to restore, and before the view
        // is built, so its first paint has the active voice. With the built-in voices and no
        // stored choice the tests find Professional active.
        state.restoreActivePersona();
        view = new VoicesView(state, account.signedOut(), app.defaults, context, app.clock, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host.resize(1100, 720);
        host.show();
        QApplication::setActiveWindow(&host);
        // Key presses and focus checks need an active window. This only warns, so tests that work
        // by direct calls still run on a platform that does not activate windows.
        if (!QTest::qWaitForWindowActive(&host))
            qWarning("The window did not become active");
    }

    AppState &state() { return *app.state; }
    ModelContext &context() { return app.store->mainContext(); }

    // A custom voice stored directly, after the others.
    void view_create(const QString &name)
    {
        // One reading of the clock serves both dates, so a new voice starts with equal ones. The
        // sort order is worked out before the insert, from the voices already there.
        const QDateTime when = app.clock.now();
        context().insert(std::make_shared<Persona>(QUuid::createUuid(), name, QString(), u"leaf"_qs, u"#2D6A4F"_qs,
            PersonaTone::casual, PersonaFormality::inherit, PersonaLength::inherit, false, true, false, QString(),
            false, VoiceListModel::nextSortOrder(context()), when, when, std::nullopt));
        // Saved at once, so the rig starts with nothing pending and a later hasChanges() speaks
        // only of what the test did.
        context().save();
    }

    // Gives null when no voice has the name, because value(0) of an empty list is a
    // default-constructed pointer. Tests rely on that to show that a voice is gone. Like other
    // store reads, it may first write pending changes.
    std::shared_ptr<Persona> named(const QString &name)
    {
        return context().fetch<Persona>(key(&Persona::name) == name).value(0);
    }
    // Names by ascending sort order, which makes a comparison with gridNames() a check of the
    // order as well as of the contents.
    QStringList storedNames()
    {
        QStringList names;
        for (const auto &voice :
            context().fetch(FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } }))
            names.append(voice->name());
        return names;
    }
    // Covers just the rows the model has read so far. It can equal storedNames() only while the
    // voices fit in the pages read, as the handful in these tests do.
    QStringList gridNames()
    {
        QStringList names;
        for (int row = 0; row < view->voices()->rowCount(); ++row)
            names.append(view->voices()->voice(row)->name());
        return names;
    }
    // The id as text in the form uuidText() gives, or no value when no active voice is remembered.
    std::optional<QString> storedActiveId() { return app.defaults.stringValue(u"activePersonaID"_qs); }
    // Counts by asking the view, not AppState: while Word for word is chosen this is 0 even though
    // AppState still has an active voice.
    int activeTiles()
    {
        int count = 0;
        for (int row = 0; row < view->voices()->rowCount(); ++row)
            count += view->isActive(*view->voices()->voice(row)) ? 1 : 0;
        return count;
    }
    // In the coordinates of the grid's viewport, so clicks must be sent to the viewport and not to
    // the grid itself.
    QPoint tileCentre(int row) { return view->grid()->tileRect(view->voices()->index(row)).center(); }
    // Goes the whole way a user does: ask, check the wording of the box, press its button. A check
    // that fails leaves this helper before the click, so the voice is then not deleted.
    void confirmDelete(const std::shared_ptr<Persona> &voice)
    {
        view->askToDelete(voice);
        ConfirmationDialog *box = view->confirmation();
        QVERIFY(box);
        QCOMPARE(box->title(), u"Delete \""_qs + voice->name() + u"\"?"_qs);
        QCOMPARE(box->message(), u"Past dictations keep their text. This cannot be undone."_qs);
        QCOMPARE(box->actionButton()->text(), u"Delete"_qs);
        box->actionButton()->click();
    }
};

// All eleven settings differ from what view_create() stores, for example friendly against casual
// and the three switches reversed. A setting that apply() skipped would therefore keep its old
// value and fail its comparison.
PersonaDraft draft(const QString &name)
{
    PersonaDraft made;
    made.name = name;
    made.personaDescription = u"For the club"_qs;
    made.iconName = u"megaphone"_qs;
    made.colorHex = u"#7B5EA7"_qs;
    made.tone = PersonaTone::friendly;
    made.formality = PersonaFormality::informal;
    made.length = PersonaLength::concise;
    made.expandContractions = true;
    made.stripFillerWords = false;
    made.addEmoji = true;
    made.customInstruction = u"British spelling"_qs;
    return made;
}

// Upper case without braces, the form used both for the remembered active id and after the "edit-"
// and "dup-" prefixes of editor requests.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Makes every write to the voices table fail, as a full disk would.
void failWritesOfVoices(const QString &path)
{
    // Builds one trigger for each kind of write, such as full_INSERT, which runs before the row is
    // touched and aborts the statement. The table must already exist, so call this on an open
    // store that has been saved to. Reads go on working.
    QByteArray sql;
    for (const char *event : { "INSERT", "UPDATE", "DELETE" }) {
        sql += QByteArray("CREATE TRIGGER full_") + event + " BEFORE " + event
            + " ON ZPERSONA BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
    }
    // An empty string is the helper's answer when the SQL ran without error.
    QCOMPARE(runOnStore(path, sql), QString());
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table
// first, and the test of the same name then runs once for each row, with a new rig each time.
class TestVoicesView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newVoicesGoAfterEveryOther_data();
    void newVoicesGoAfterEveryOther();
    void aCopyOfABuiltInIsACustomVoiceAfterEverything();
    void editRequests();
    void applyWritesTheElevenSettings();
    void usingAVoiceLeavesWordForWord();
    void wordForWordLeavesTheActiveVoice();
    void creatingWhileWordForWordKeepsIt();
    void deletingTheActiveVoice_data();
    void deletingTheActiveVoice();
    void deletingAnotherVoiceKeepsTheActiveOne();
    void cancellingDeletesNothing_data();
    void cancellingDeletesNothing();
    void menusByKindOfVoice();
    void failedSavesAreReported_data();
    void failedSavesAreReported();
    void keyboard();
    void everyTileShowsAtEveryWidth();
    void eachTileIsOneAccessibleElement();
    void theGridReadsPageByPage();
};

void TestVoicesView::newVoicesGoAfterEveryOther_data()
{
    QTest::addColumn<bool>("builtIns");
    QTest::addColumn<QList<qint64>>("orders");
    // The last built-in voice has order 3 and a new one goes ten further: 3 + 10 = 13, then 23.
    // With an empty store the count starts from 0, giving 10 and 20.
    QTest::newRow("the built-in voices stored") << true << QList<qint64> { 13, 23 };
    QTest::newRow("no voice stored") << false << QList<qint64> { 10, 20 };
}

void TestVoicesView::newVoicesGoAfterEveryOther()
{
    QFETCH(bool, builtIns);
    QFETCH(QList<qint64>, orders);
    Rig rig(builtIns ? Stored::builtIns : Stored::nothing);
    // Both banners show even with no voice.
    QVERIFY(rig.view->wordForWordBanner()->isVisible());
    QVERIFY(rig.view->createVoiceButton()->isVisible());
    // create() stores the voice and makes it active in one go, so after the second call Second has
    // replaced First both in AppState and in the defaults.
    rig.view->create(draft(u"First"_qs));
    rig.view->create(draft(u"Second"_qs));
    QCOMPARE(rig.named(u"First"_qs)->sortOrder(), orders[0]);
    QCOMPARE(rig.named(u"Second"_qs)->sortOrder(), orders[1]);
    QCOMPARE(rig.state().activePersona(), rig.named(u"Second"_qs));
    QCOMPARE(rig.storedActiveId(), uuidText(rig.named(u"Second"_qs)->id()));
    QCOMPARE(rig.gridNames(), rig.storedNames());
    QVERIFY(!rig.context().hasChanges());
}

void TestVoicesView::aCopyOfABuiltInIsACustomVoiceAfterEverything()
{
    Rig rig(Stored::builtInsAndMine);
    const std::shared_ptr<Persona> casual = rig.named(u"Casual"_qs);
    rig.view->duplicateVoice(casual);
    // The request's id names its kind and its source voice. The editor page then takes the
    // gallery's place, which is why the grid is hidden until the page is saved or left.
    QCOMPARE(rig.view->editor()->id(), u"dup-"_qs + uuidText(casual->id()));
    VoiceEditorView *page = rig.view->editorPage();
    QVERIFY(page && page->isVisible());
    QVERIFY(!rig.view->grid()->isVisible());
    QCOMPARE(page->draft().name, u"Casual Copy"_qs);
    page->save();
    QVERIFY(!rig.view->editor());
    QVERIFY(rig.view->grid()->isVisible());

    const std::shared_ptr<Persona> copy = rig.named(u"Casual Copy"_qs);
    QVERIFY(copy);
    QVERIFY(!copy->isBuiltIn());
    // Letters has 13 and Notes 23, so the copy gets 33. It does not go next to Casual, the voice
    // it was made from.
    QCOMPARE(copy->sortOrder(), 33);
    QCOMPARE(copy->toneRaw(), casual->toneRaw());
    QCOMPARE(rig.storedNames().last(), u"Casual Copy"_qs);
    QCOMPARE(rig.gridNames().last(), u"Casual Copy"_qs);
    QCOMPARE(rig.state().activePersona(), copy);
    // The copy is the user's own: its tile edits it, and it can be deleted.
    rig.view->editVoice(copy);
    QCOMPARE(rig.view->editor()->kind, VoicesView::EditorRequest::Kind::edit);
    rig.view->closeEditor();
    rig.confirmDelete(copy);
    QVERIFY(!rig.named(u"Casual Copy"_qs));
}

void TestVoicesView::editRequests()
{
    Rig rig(Stored::builtInsAndMine);
    const std::shared_ptr<Persona> professional = rig.named(u"Professional"_qs);
    const std::shared_ptr<Persona> letters = rig.named(u"Letters"_qs);

    // A built-in voice is not changed in place: asking to edit it opens a duplicate request
    // instead, and the page's mode follows the request.
    rig.view->editVoice(professional);
    QCOMPARE(rig.view->editor()->kind, VoicesView::EditorRequest::Kind::duplicate);
    QCOMPARE(rig.view->editorPage()->mode(), VoiceEditorView::Mode::duplicate);
    rig.view->editorPage()->cancel();
    QVERIFY(!rig.view->editor());

    // A custom voice gets a real edit request, while duplicating it is still possible and gives
    // the same voice id under the other prefix.
    rig.view->editVoice(letters);
    QCOMPARE(rig.view->editor()->id(), u"edit-"_qs + uuidText(letters->id()));
    QCOMPARE(rig.view->editorPage()->mode(), VoiceEditorView::Mode::edit);
    rig.view->closeEditor();
    rig.view->duplicateVoice(letters);
    QCOMPARE(rig.view->editor()->id(), u"dup-"_qs + uuidText(letters->id()));
    rig.view->closeEditor();

    // The toolbar button here and the banner's button further down both lead to the same request,
    // whose id is plain "new" because there is no source voice.
    QTest::mouseClick(rig.view->newVoiceButton(), Qt::LeftButton);
    QCOMPARE(rig.view->editor()->id(), u"new"_qs);
    QCOMPARE(rig.view->newVoiceButton()->toolTip(), u"New voice (Ctrl+N)"_qs);
    // Leaving without saving writes nothing.
    const QStringList before = rig.storedNames();
    rig.view->editorPage()->cancel();
    QCOMPARE(rig.storedNames(), before);
    QTest::mouseClick(rig.view->createVoiceButton(), Qt::LeftButton);
    QCOMPARE(rig.view->editor()->id(), u"new"_qs);
}

void TestVoicesView::applyWritesTheElevenSettings()
{
    Rig rig(Stored::builtInsAndMine);
    const std::shared_ptr<Persona> letters = rig.named(u"Letters"_qs);
    const QUuid id = letters->id();
    const QDateTime created = letters->dateCreated();
    const qint64 order = letters->sortOrder();
    const std::shared_ptr<Persona> active = rig.state().activePersona();
    // Moves the clock away from the creation time. Without this, dateModified would equal now()
    // even if apply() left it alone.
    rig.app.clock.advance(std::chrono::hours(1));

    rig.view->editVoice(letters);
    // The spaces around the name are there to be trimmed: "  Club news " is stored as "Club news".
    rig.view->editorPage()->nameField()->setPlainText(u"  Club news "_qs);
    rig.view->editorPage()->save();

    QCOMPARE(letters->name(), u"Club news"_qs);
    // The second change skips the page and calls apply() directly, so all eleven settings can be
    // set at once. The pointer fetched at the start is the same object, so it shows the new values
    // without another read.
    rig.view->apply(draft(u"Club"_qs), *letters);
    const PersonaDraft expected = draft(u"Club"_qs);
    QCOMPARE(letters->name(), expected.name);
    QCOMPARE(letters->personaDescription(), expected.personaDescription);
    QCOMPARE(letters->iconName(), expected.iconName);
    QCOMPARE(letters->colorHex(), expected.colorHex);
    QCOMPARE(letters->toneRaw(), u"friendly"_qs);
    QCOMPARE(letters->formalityRaw(), u"informal"_qs);
    QCOMPARE(letters->lengthRaw(), u"concise"_qs);
    QCOMPARE(letters->expandContractions(), true);
    QCOMPARE(letters->stripFillerWords(), false);
    QCOMPARE(letters->addEmoji(), true);
    QCOMPARE(letters->customInstruction(), expected.customInstruction);
    QCOMPARE(letters->dateModified(), rig.app.clock.now());
    // Identity, place in the order, creation date and kind stay as they were, and editing a voice
    // does not make it the active one.
    QCOMPARE(letters->id(), id);
    QCOMPARE(letters->sortOrder(), order);
    QCOMPARE(letters->dateCreated(), created);
    QVERIFY(!letters->isBuiltIn());
    QCOMPARE(rig.state().activePersona(), active);
    QVERIFY(!rig.context().hasChanges());
    QCOMPARE(rig.gridNames(), rig.storedNames());
}

void TestVoicesView::usingAVoiceLeavesWordForWord()
{
    Rig rig;
    rig.state().updateOutputMode(OutputMode::raw);
    // Raw output mode is what the view shows as Word for word; no tile counts as active while it
    // is on.
    QCOMPARE(rig.activeTiles(), 0);
    QTest::mouseClick(rig.view->grid()->viewport(), Qt::LeftButton, {}, rig.tileCentre(1));
    // Picking a tile does two things: it sets the active voice and moves the mode from raw back to
    // clean. Both are also written to the defaults.
    QCOMPARE(rig.state().selectedOutputMode(), OutputMode::clean);
    QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs), u"clean"_qs);
    QCOMPARE(rig.state().activePersona(), rig.named(u"Casual"_qs));
    QCOMPARE(rig.storedActiveId(), uuidText(rig.named(u"Casual"_qs)->id()));
    QVERIFY(rig.view->isActive(*rig.named(u"Casual"_qs)));
    QCOMPARE(rig.activeTiles(), 1);
    QVERIFY(!rig.view->wordForWordChosen());
}

void TestVoicesView::wordForWordLeavesTheActiveVoice()
{
    Rig rig;
    rig.state().setActivePersona(rig.named(u"Executive"_qs));
    // Taken before the click, to show that choosing Word for word changes the mode only. The voice
    // is kept in AppState and in the defaults, ready for when the mode changes back.
    const std::optional<QString> storedId = rig.storedActiveId();
    QVERIFY(rig.view->wordForWordUseButton()->isVisible());
    QTest::mouseClick(rig.view->wordForWordUseButton(), Qt::LeftButton);
    QCOMPARE(rig.state().selectedOutputMode(), OutputMode::raw);
    QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs), u"raw"_qs);
    QCOMPARE(rig.state().activePersona(), rig.named(u"Executive"_qs));
    QCOMPARE(rig.storedActiveId(), storedId);
    QVERIFY(rig.view->wordForWordChosen());
    QVERIFY(!rig.view->wordForWordUseButton()->isVisible());
    QCOMPARE(rig.activeTiles(), 0);
}

void TestVoicesView::creatingWhileWordForWordKeepsIt()
{
    Rig rig;
    rig.state().updateOutputMode(OutputMode::raw);
    rig.view->create(draft(u"Club"_qs));
    // Unlike a click on a tile, creating a voice leaves the mode alone. Club becomes the active
    // voice, yet no tile shows as active until Word for word is left.
    QCOMPARE(rig.state().activePersona(), rig.named(u"Club"_qs));
    QCOMPARE(rig.state().selectedOutputMode(), OutputMode::raw);
    QVERIFY(rig.view->wordForWordChosen());
    QCOMPARE(rig.activeTiles(), 0);
}

void TestVoicesView::deletingTheActiveVoice_data()
{
    QTest::addColumn<bool>("builtIns");
    QTest::addColumn<QString>("next");
    QTest::newRow("the first built-in voice takes over") << true << u"Professional"_qs;
    // An empty name stands for no active voice. Notes is still stored in this case, but a custom
    // voice does not take over.
    QTest::newRow("no built-in voice: none") << false << QString();
}

void TestVoicesView::deletingTheActiveVoice()
{
    QFETCH(bool, builtIns);
    QFETCH(QString, next);
    Rig rig(builtIns ? Stored::builtIns : Stored::nothing);
    rig.view_create(u"Letters"_qs);
    rig.view_create(u"Notes"_qs);
    // Also while Word for word is in use, which stays.
    rig.state().updateOutputMode(OutputMode::raw);
    // Setting the active voice directly on AppState does not touch the mode, so raw is still on
    // when the deletion starts.
    rig.state().setActivePersona(rig.named(u"Letters"_qs));
    rig.confirmDelete(rig.named(u"Letters"_qs));
    QVERIFY(!rig.named(u"Letters"_qs));
    QVERIFY(!rig.gridNames().contains(u"Letters"_qs));
    QVERIFY(!rig.view->deleting());
    QCOMPARE(rig.state().selectedOutputMode(), OutputMode::raw);
    if (next.isEmpty()) {
        QVERIFY(!rig.state().activePersona());
        // The remembered id is removed as well, so the defaults do not point to a voice that no
        // longer exists.
        QVERIFY(!rig.storedActiveId());
    } else {
        QCOMPARE(rig.state().activePersona(), rig.named(next));
        QCOMPARE(rig.storedActiveId(), uuidText(rig.named(next)->id()));
    }
}

void TestVoicesView::deletingAnotherVoiceKeepsTheActiveOne()
{
    Rig rig(Stored::builtInsAndMine);
    rig.state().setActivePersona(rig.named(u"Notes"_qs));
    rig.confirmDelete(rig.named(u"Letters"_qs));
    // The others keep their order and the gap left by Letters is closed in the grid; Notes stays
    // active because it was not the one deleted.
    QCOMPARE(rig.storedNames(),
        (QStringList { u"Professional"_qs, u"Casual"_qs, u"Executive"_qs, u"Creative"_qs, u"Notes"_qs }));
    QCOMPARE(rig.gridNames(), rig.storedNames());
    QCOMPARE(rig.state().activePersona(), rig.named(u"Notes"_qs));
    QCOMPARE(rig.storedActiveId(), uuidText(rig.named(u"Notes"_qs)->id()));
}

void TestVoicesView::cancellingDeletesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << u"cancel"_qs;
    QTest::newRow("Escape") << u"escape"_qs;
    QTest::newRow("closed") << u"close"_qs;
}

void TestVoicesView::cancellingDeletesNothing()
{
    QFETCH(QString, how);
    Rig rig(Stored::builtInsAndMine);
    const QStringList before = rig.storedNames();
    rig.view->askToDelete(rig.named(u"Letters"_qs));
    // askToDelete() only records the voice and opens the box, then returns. The test can go on and
    // act on the box while the question is open.
    QCOMPARE(rig.view->deleting(), rig.named(u"Letters"_qs));
    ConfirmationDialog *box = rig.view->confirmation();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    if (how == u"cancel"_qs)
        box->cancelButton()->click();
    else if (how == u"escape"_qs)
        QTest::keyClick(box, Qt::Key_Escape);
    else
        box->close();
    // Waits, since the box may go only after events have been handled. However it is closed, both
    // the box and the voice waiting to be deleted must be cleared, or a later confirmation could
    // act on an old choice.
    QTRY_VERIFY(!rig.view->confirmation());
    QVERIFY(!rig.view->deleting());
    QCOMPARE(rig.storedNames(), before);
    QCOMPARE(rig.gridNames(), before);
}

void TestVoicesView::menusByKindOfVoice()
{
    Rig rig(Stored::builtInsAndMine);
    // Writes a menu as a list of its texts, with "|" for a separator. The menu has no parent, so
    // the unique_ptr has to delete it.
    const auto texts = [&](const QString &name) {
        std::unique_ptr<QMenu> menu(rig.view->makeMenu(rig.named(name), nullptr));
        QStringList result;
        for (QAction *action : menu->actions())
            result.append(action->isSeparator() ? u"|"_qs : action->text());
        return result;
    };
    // A built-in voice offers neither Edit nor Delete; its Duplicate item says that this is the
    // way to customize it.
    QCOMPARE(texts(u"Professional"_qs), (QStringList { u"Use This Voice"_qs, u"Duplicate to Customize\u2026"_qs }));
    QCOMPARE(texts(u"Letters"_qs),
        (QStringList { u"Use This Voice"_qs, u"Edit\u2026"_qs, u"Duplicate\u2026"_qs, u"|"_qs, u"Delete\u2026"_qs }));

    // Each item does what it says.
    std::unique_ptr<QMenu> menu(rig.view->makeMenu(rig.named(u"Letters"_qs), nullptr));
    // Items are reached by position and the separator counts: 0 use, 1 edit, 2 duplicate, 3
    // separator, 4 delete.
    menu->actions().at(0)->trigger();
    QCOMPARE(rig.state().activePersona(), rig.named(u"Letters"_qs));
    menu->actions().at(1)->trigger();
    QCOMPARE(rig.view->editor()->kind, VoicesView::EditorRequest::Kind::edit);
    rig.view->closeEditor();
    menu->actions().at(2)->trigger();
    QCOMPARE(rig.view->editor()->kind, VoicesView::EditorRequest::Kind::duplicate);
    rig.view->closeEditor();
    menu->actions().at(4)->trigger();
    QCOMPARE(rig.view->deleting(), rig.named(u"Letters"_qs));
    // Delete in the menu only asks, so the voice is still in the store until the box is confirmed.
    QVERIFY(rig.named(u"Letters"_qs));
}

void TestVoicesView::failedSavesAreReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("create") << u"create"_qs;
    QTest::newRow("apply") << u"apply"_qs;
    QTest::newRow("delete") << u"delete"_qs;
}

void TestVoicesView::failedSavesAreReported()
{
    QFETCH(QString, operation);
    // On disk, because the triggers are added through the store's path.
    Rig rig(Stored::builtInsAndMine, true);
    const std::shared_ptr<Persona> letters = rig.named(u"Letters"_qs);
    const std::shared_ptr<Persona> notes = rig.named(u"Notes"_qs);
    rig.state().setActivePersona(letters);
    const std::optional<QString> storedId = rig.storedActiveId();
    // Must come after the rig has stored its voices and both pointers have been fetched: from here
    // on a write of any voice fails, and so would a read that first tries to write pending
    // changes.
    failWritesOfVoices(rig.app.storePath());
    QVERIFY(!rig.state().storeRecoveryMessage());

    // (The store's reads write what waits first, so nothing below reads it again.)
    if (operation == u"create"_qs) {
        rig.view->create(draft(u"Club"_qs));
        // Not made active: the store may never hold it.
        QCOMPARE(rig.state().activePersona(), letters);
        QCOMPARE(rig.storedActiveId(), storedId);
    } else if (operation == u"apply"_qs) {
        rig.view->apply(draft(u"Club"_qs), *notes);
    } else {
        rig.view->askToDelete(notes);
        // Called directly, without the box's button. The voice waiting to be deleted is cleared
        // even though the save fails.
        rig.view->deleteConfirmed();
        QVERIFY(!rig.view->deleting());
    }
    QCOMPARE(rig.state().storeRecoveryMessage(), AppState::saveFailedMessage);
    // The change waits in the context for the next save.
    QVERIFY(rig.context().hasChanges());
}

void TestVoicesView::keyboard()
{
    Rig rig(Stored::builtInsAndMine);
    VoiceGridView *grid = rig.view->grid();
    // Arrow keys act on the current tile of the grid, and only a focused grid shows that the keys
    // come to it as they would from a user.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    grid->setCurrentIndex(rig.view->voices()->index(0));
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(grid->currentIndex().row(), 1);
    // Four tiles make a row, so Down adds 4: from tile 1 to tile 5, which is Notes. Up later
    // subtracts 4 and returns to tile 1, Casual. Return and Space both use the current voice.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->currentIndex().row(), 5);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(rig.state().activePersona(), rig.named(u"Notes"_qs));
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(rig.state().activePersona(), rig.named(u"Casual"_qs));

    // The shortcut is sent to the grid, so it has to work while the gallery has the focus.
    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(rig.view->editor());
    QCOMPARE(rig.view->editor()->id(), u"new"_qs);
    // The editor opens with the keyboard on its first control, not on the page.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && focused != rig.view->editorPage() && rig.view->editorPage()->isAncestorOf(focused));
    QVERIFY(focused->focusPolicy() & Qt::TabFocus);
    // The editor's Escape comes back to the gallery.
    rig.view->editorPage()->cancel();
    QVERIFY(!rig.view->editor());
}

// Four tiles to a row at any window width: none drops below the grid's height where it would not
// be drawn, and none reaches past the page's right edge.
void TestVoicesView::everyTileShowsAtEveryWidth()
{
    Rig rig(Stored::builtInsAndMine);
    VoiceGridView *grid = rig.view->grid();
    QWidget *page = rig.view->scrollArea()->viewport();
    const int count = rig.view->voices()->rowCount();
    QCOMPARE(count, 6);
    // Goes through the range one pixel at a time, because a width that does not divide evenly
    // among four tiles may round differently from its neighbours.
    for (int width = 960; width <= 1400; ++width) {
        rig.host.resize(width, 720);
        // Resizing only posts a request for a new layout. Sending those requests now, then
        // handling the remaining events, makes the rectangles below belong to this width and not
        // to the last one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QRect shown = grid->viewport()->rect();
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = rig.view->voices()->index(row);
            const QRect tile = grid->tileRect(index);
            const QString where = u"width %1, %2 at %3,%4 %5x%6 in %7x%8"_qs.arg(width)
                                      .arg(rig.view->voices()->voice(row)->name())
                                      .arg(tile.x())
                                      .arg(tile.y())
                                      .arg(tile.width())
                                      .arg(tile.height())
                                      .arg(shown.width())
                                      .arg(shown.height());
            QVERIFY2(shown.contains(tile), qPrintable(where));
            // topRight() is the last pixel inside the tile: one that starts at 0 and is 100 wide
            // ends at 99, which fits a page 100 wide. Hence the strict comparison.
            QVERIFY2(grid->viewport()->mapTo(page, tile.topRight()).x() < page->width(), qPrintable(where));
            // Integer division finds the first tile of the same line: with four columns, tile 5
            // gives 5 / 4 * 4 = 4, so tiles 4 and 5 must share a top edge.
            QCOMPARE(tile.top(),
                grid->tileRect(rig.view->voices()->index(row / VoiceGridView::columns * VoiceGridView::columns)).top());
            // Hit testing must agree with the geometry, or a click would land on another voice
            // than the one drawn there.
            QCOMPARE(grid->indexAt(tile.center()), index);
        }
    }
}

void TestVoicesView::eachTileIsOneAccessibleElement()
{
    Rig rig(Stored::builtInsAndMine);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(rig.view->grid());
    QVERIFY(grid);
    QCOMPARE(grid->role(), QAccessible::List);
    QCOMPARE(grid->childCount(), 6);

    QAccessibleInterface *professional = grid->child(0);
    QCOMPARE(professional->role(), QAccessible::ListItem);
    QCOMPARE(professional->text(QAccessible::Name), u"Professional voice, active"_qs);
    QCOMPARE(professional->text(QAccessible::Description), u"Uses this voice for dictation"_qs);
    // No children: the name, the state and the action are all on the tile itself, so a screen
    // reader stops there once.
    QCOMPARE(professional->childCount(), 0);
    QCOMPARE(grid->indexOfChild(professional), 0);
    QVERIFY(professional->actionInterface());
    QCOMPARE(professional->actionInterface()->actionNames(), QStringList { u"Duplicate to customize"_qs });
    // Runs the action by its name, as assistive technology would, and it must lead to the same
    // editor request as the view's own duplicate command.
    professional->actionInterface()->doAction(u"Duplicate to customize"_qs);
    QCOMPARE(rig.view->editor()->kind, VoicesView::EditorRequest::Kind::duplicate);
    rig.view->closeEditor();

    // Child numbers follow the grid's rows, so after the four built-in voices Letters is child 4.
    QAccessibleInterface *letters = grid->child(4);
    QCOMPARE(letters->text(QAccessible::Name), u"Letters voice"_qs);
    QCOMPARE(letters->actionInterface()->actionNames(), QStringList { u"Edit"_qs });
    letters->actionInterface()->doAction(u"Edit"_qs);
    QCOMPARE(rig.view->editor()->id(), u"edit-"_qs + uuidText(rig.named(u"Letters"_qs)->id()));
    rig.view->closeEditor();

    // The names follow the active voice and Word for word.
    rig.view->useVoice(rig.named(u"Letters"_qs));
    // Asked for again through the grid after the change. The word "active" moves from one tile to
    // the other, and later goes from both when Word for word is chosen.
    QCOMPARE(grid->child(4)->text(QAccessible::Name), u"Letters voice, active"_qs);
    QCOMPARE(grid->child(0)->text(QAccessible::Name), u"Professional voice"_qs);
    rig.view->useWordForWord();
    QCOMPARE(grid->child(4)->text(QAccessible::Name), u"Letters voice"_qs);

    // A tile at the point under it; the focus follows the current tile.
    const QPoint centre = rig.view->grid()->viewport()->mapToGlobal(rig.tileCentre(1));
    // childAt() takes screen coordinates, hence the mapping above. It must give the very same
    // interface object as child(1), not an equal one.
    QCOMPARE(grid->childAt(centre.x(), centre.y()), grid->child(1));
    rig.view->grid()->setFocus();
    rig.view->grid()->setCurrentIndex(rig.view->voices()->index(1));
    QTRY_VERIFY(grid->child(1)->state().focused);
}

void TestVoicesView::theGridReadsPageByPage()
{
    Rig rig(Stored::builtIns);
    const QDateTime when = rig.app.clock.now();
    // The orders run from 10 to 1000 in steps of ten, all after the built-in voices. One save at
    // the end covers the hundred inserts.
    for (int i = 0; i < 100; ++i) {
        rig.context().insert(std::make_shared<Persona>(QUuid::createUuid(), u"Voice %1"_qs.arg(i), QString(),
            u"leaf"_qs, u"#2D6A4F"_qs, PersonaTone::casual, PersonaFormality::inherit, PersonaLength::inherit, false,
            true, false, QString(), false, 10 + i * 10, when, when, std::nullopt));
    }
    rig.context().save();
    // A second model over the same context as the rig's view, so it has to notice changes that it
    // did not make itself.
    VoiceListModel model(rig.context());
    QCOMPARE(model.rowCount(), VoiceListModel::pageSize);
    QVERIFY(model.hasMore());
    // A voice past the pages read comes with a later page, not at the end.
    rig.view->create(draft(u"Club"_qs));
    // Club gets order 1010, beyond what this model has read. Adding its row now would put it
    // straight after the first page, ahead of voices that belong before it.
    QCOMPARE(model.rowCount(), VoiceListModel::pageSize);
    while (model.hasMore())
        model.readMore();
    // Four built-in voices, the hundred and Club make 105, with Club in the last row, 104.
    QCOMPARE(model.rowCount(), 105);
    QCOMPARE(model.voice(104)->name(), u"Club"_qs);
    QCOMPARE(model.voice(0)->name(), u"Professional"_qs);
    // A changed voice redraws in place; a deleted one goes.
    const std::shared_ptr<Persona> third = model.voice(50);
    // Row 50 is Voice 46, after the four built-in ones. The model shows the new name once it is
    // saved, with no new read by the test.
    third->setName(u"Renamed"_qs);
    rig.context().save();
    QCOMPARE(model.data(model.index(50), Qt::DisplayRole).toString(), u"Renamed"_qs);
    rig.context().remove(third);
    rig.context().save();
    QCOMPARE(model.rowCount(), 104);
    // The pointer keeps the removed voice's object alive, so its id can still be looked up; -1
    // means that no row has it.
    QCOMPARE(model.rowOf(third->id()), -1);

    // The tab reads one page on opening, and the next as it is scrolled towards its end.
    VoicesView view(rig.state(), rig.account.signedOut(), rig.app.defaults, rig.context(), rig.app.clock);
    view.resize(1100, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Gives the view time to read more than it should. Without the wait, a second page read right
    // after opening would go unseen.
    QTest::qWait(50);
    QCOMPARE(view.voices()->rowCount(), VoiceListModel::pageSize);
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // One scroll to the end must bring exactly one more page, not all that is left.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(view.voices()->rowCount(), 2 * VoiceListModel::pageSize);
    // Keyboard moves past the last tile read bring the next page too.
    view.grid()->setFocus();
    view.grid()->setCurrentIndex(view.voices()->index(view.voices()->rowCount() - 1));
    // 104 is everything left after the one deletion, so at this point the model has reached the
    // end of the store.
    QTRY_COMPARE(view.voices()->rowCount(), 104);
}

// Provides main() with an application object and runs the class above. The moc output is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestVoicesView)
#include "tst_VoicesView.moc"
