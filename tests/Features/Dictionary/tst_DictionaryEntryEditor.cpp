/*
 * Drives the sheet that adds or edits a dictionary word, from typed text to what ends up in the
 * store. Fixture builds a store with two words and opens the sheet on it; the tests fill the
 * fields, save or cancel, then read the entries back through the same context. Errors from saving
 * arrive through a callback that collects them in the fixture, so the fixture has to outlive the
 * sheet.
 */
#include "Features/Account/AccountSheet.h"
#include "Features/Dictionary/DictionaryEntryEditor.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "support/StoreSql.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// A fixed date in the past, so an edit that replaced it with the current time would be noticed.
const QDateTime kAdded(QDate(2025, 11, 4), QTime(8, 30), QTimeZone::utc());

// Starts with "Kanban", which has a pronunciation, and "kubernetes", which has neither
// pronunciation nor notes. Both are saved before a test begins, so hasChanges() afterwards speaks
// only of what the sheet did.
struct Fixture
{
    explicit Fixture(ModelConfiguration configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    {
        kanban
            = std::make_shared<DictionaryEntry>(QUuid::createUuid(), u"Kanban"_qs, u"kan ban"_qs, std::nullopt, kAdded);
        context().insert(kanban);
        context().insert(std::make_shared<DictionaryEntry>(
            QUuid::createUuid(), u"kubernetes"_qs, std::nullopt, std::nullopt, kAdded));
        context().save();
    }
    ModelContext &context() { return container.mainContext(); }
    // The sheet gets a reference to the context and a callback that captures this. Each test
    // therefore declares the fixture first, which destroys the sheet before it.
    std::unique_ptr<DictionaryEntryEditor> editor(bool edit)
    {
        auto made = std::make_unique<DictionaryEntryEditor>(context(),
            edit ? DictionaryEntryEditor::Mode::edit(kanban) : DictionaryEntryEditor::Mode::add(),
            QSet<QString> { u"kanban"_qs, u"kubernetes"_qs },
            [this](const StoreError &error) { failures.append(error); });
        // The tests read isVisible() on the sheet and its labels, which is false until the sheet
        // is shown.
        made->show();
        return made;
    }
    QStringList words()
    {
        QStringList result;
        for (const auto &entry : context().fetch<DictionaryEntry>(
                 FetchDescriptor<DictionaryEntry> { .sortBy = { { &DictionaryEntry::word } } }))
            result.append(entry->word());
        return result;
    }
    std::shared_ptr<DictionaryEntry> find(const QString &word)
    {
        // value(0) gives a null pointer when nothing matches, where at(0) would assert.
        return context().fetch<DictionaryEntry>(key(&DictionaryEntry::word) == word).value(0);
    }

    ModelContainer container;
    // The same object the sheet edits, so a test sees changes here without fetching again.
    std::shared_ptr<DictionaryEntry> kanban;
    QList<StoreError> failures;
};

} // namespace

class TestDictionaryEntryEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validation_data();
    void validation();
    void addTrimsAndStoresBlankFieldsAbsent();
    void editKeepsIdentityAndDate();
    void cancelAndEscapeWriteNothing_data();
    void cancelAndEscapeWriteNothing();
    void failedSaveIsReportedAndTheSheetCloses();
};

void TestDictionaryEntryEditor::validation_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("canSave");
    QTest::addColumn<QString>("duplicateLine"); // empty: the explanation shows
    QTest::newRow("empty") << false << QString() << false << QString();
    QTest::newRow("spaces only") << false << u"  \n "_qs << false << QString();
    QTest::newRow("new word") << false << u"  Kubectl "_qs << true << QString();
    // The stored word is "kubernetes": the comparison ignores capitals, and the message repeats
    // the word as typed.
    QTest::newRow("duplicate in other capitals")
        << false << u"Kubernetes"_qs << false << u"\"Kubernetes\" is already in your dictionary."_qs;
    QTest::newRow("duplicate shown trimmed")
        << false << u" Kanban "_qs << false << u"\"Kanban\" is already in your dictionary."_qs;
    // Changing only the capitals of the entry's own word is not a duplicate, but the next row's
    // word belongs to the other entry and is.
    QTest::newRow("own word in capitals") << true << u"KANBAN"_qs << true << QString();
    QTest::newRow("another entry's word")
        << true << u"KUBERNETES"_qs << false << u"\"KUBERNETES\" is already in your dictionary."_qs;
}

void TestDictionaryEntryEditor::validation()
{
    QFETCH(bool, edit);
    QFETCH(QString, typed);
    QFETCH(bool, canSave);
    QFETCH(QString, duplicateLine);
    Fixture fixture;
    auto editor = fixture.editor(edit);
    QCOMPARE(editor->title()->text(), edit ? u"Edit word"_qs : u"Add a word"_qs);
    QCOMPARE(editor->saveButton()->text(), edit ? u"Save"_qs : u"Add word"_qs);
    editor->wordField()->setText(typed);
    QCOMPARE(editor->saveButton()->isEnabled(), canSave);
    // The duplicate message and the explanation take turns: exactly one of them is visible for any
    // input.
    QCOMPARE(editor->duplicateLine()->isVisible(), !duplicateLine.isEmpty());
    QCOMPARE(editor->explanation()->isVisible(), duplicateLine.isEmpty());
    if (!duplicateLine.isEmpty())
        QCOMPARE(editor->duplicateLine()->message().value_or(QString()), duplicateLine);
    // Return saves only while saving is allowed.
    QTest::keyClick(editor->wordField(), Qt::Key_Return);
    QCOMPARE(editor->result() == QDialog::Accepted, canSave);
    // When saving is refused the sheet stays open, so the typed text is still there to correct.
    QCOMPARE(editor->isVisible(), !canSave);
    if (canSave)
        QVERIFY(fixture.words().contains(typed.trimmed()));
    else
        QCOMPARE(fixture.words(), (QStringList { u"Kanban"_qs, u"kubernetes"_qs }));
}

void TestDictionaryEntryEditor::addTrimsAndStoresBlankFieldsAbsent()
{
    Fixture fixture;
    auto editor = fixture.editor(false);
    QVERIFY(editor->wordField()->text().isEmpty());
    editor->wordField()->setText(u"  Kubectl "_qs);
    // A field with only white space has to be stored as absent, not as an empty string.
    editor->pronunciationField()->setText(u" \n "_qs);
    // Trimming touches only the ends; the double space inside is expected to survive.
    editor->notesField()->setText(u"  the  command line "_qs);
    // Together with the time read after the click, this brackets the date of the new entry, with a
    // millisecond of slack at the lower end.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    editor->saveButton()->click();
    QVERIFY(!editor->isVisible());
    const auto added = fixture.find(u"Kubectl"_qs);
    QVERIFY(added);
    QCOMPARE(added->pronunciation(), std::nullopt);
    QCOMPARE(added->notes(), std::optional(u"the  command line"_qs));
    QVERIFY(added->dateAdded() >= before && added->dateAdded() <= QDateTime::currentDateTimeUtc());
    QVERIFY(!added->id().isNull());
    // The entry was not just inserted into the context but also saved.
    QVERIFY(!fixture.context().hasChanges());
}

void TestDictionaryEntryEditor::editKeepsIdentityAndDate()
{
    Fixture fixture;
    const QUuid id = fixture.kanban->id();
    auto editor = fixture.editor(true);
    // The mode identifies the entry by its id in capitals and without braces.
    QCOMPARE(editor->mode().id(), id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(editor->wordField()->text(), u"Kanban"_qs);
    QCOMPARE(editor->pronunciationField()->text(), u"kan ban"_qs);
    // Absent notes show as an empty field, the reverse of how a blank field is stored.
    QCOMPARE(editor->notesField()->text(), QString());
    editor->wordField()->setText(u"KANBAN"_qs);
    editor->pronunciationField()->setText(u"   "_qs);
    editor->notesField()->setText(u" boards "_qs);
    // Return saves from the notes field as well as from the word field.
    QTest::keyClick(editor->notesField(), Qt::Key_Return);
    QVERIFY(!editor->isVisible());
    QCOMPARE(fixture.words(), (QStringList { u"KANBAN"_qs, u"kubernetes"_qs }));
    // The entry is changed in place: same id and same date, with only the three typed fields
    // different.
    QCOMPARE(fixture.kanban->id(), id);
    QCOMPARE(fixture.kanban->dateAdded(), kAdded);
    QCOMPARE(fixture.kanban->pronunciation(), std::nullopt);
    QCOMPARE(fixture.kanban->notes(), std::optional(u"boards"_qs));
    QVERIFY(!fixture.context().hasChanges());
}

void TestDictionaryEntryEditor::cancelAndEscapeWriteNothing_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("escape");
    QTest::newRow("add, Cancel") << false << false;
    QTest::newRow("add, Escape") << false << true;
    QTest::newRow("edit, Cancel") << true << false;
    QTest::newRow("edit, Escape") << true << true;
}

void TestDictionaryEntryEditor::cancelAndEscapeWriteNothing()
{
    QFETCH(bool, edit);
    QFETCH(bool, escape);
    Fixture fixture;
    auto editor = fixture.editor(edit);
    editor->wordField()->setText(u"Typed"_qs);
    editor->notesField()->setText(u"notes"_qs);
    if (escape)
        QTest::keyClick(editor->wordField(), Qt::Key_Escape);
    else
        editor->cancelButton()->click();
    QVERIFY(!editor->isVisible());
    // Rejected is also the value a dialog starts with, so the visibility check above is what
    // proves that it closed.
    QCOMPARE(editor->result(), int(QDialog::Rejected));
    QCOMPARE(fixture.words(), (QStringList { u"Kanban"_qs, u"kubernetes"_qs }));
    QCOMPARE(fixture.kanban->notes(), std::nullopt);
    // Typed text must not even be pending in the context, or the next save would write it.
    QVERIFY(!fixture.context().hasChanges());
}

void TestDictionaryEntryEditor::failedSaveIsReportedAndTheSheetCloses()
{
    QTemporaryDir dir;
    // The store is a file so that a second connection can add a trigger to it. The folder is
    // declared before the fixture and so is removed after the store is closed.
    const QString path = dir.filePath(u"dictionary.store"_qs);
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    configuration.busyTimeout = std::chrono::milliseconds(50);
    Fixture fixture(configuration);
    // Added after the fixture has saved its own two words, because from here on every insert into
    // this table is aborted. Updates would still pass, which is why the sheet is opened to add a
    // word.
    QCOMPARE(runOnStore(path,
                 "CREATE TRIGGER refuse BEFORE INSERT ON ZDICTIONARYENTRY BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        QString());
    auto editor = fixture.editor(false);
    editor->wordField()->setText(u"Grafana"_qs);
    editor->saveButton()->click();
    // One failed save gives one report, and the sheet closes all the same.
    QCOMPARE(fixture.failures.size(), 1);
    QVERIFY(!editor->isVisible());
    // The entry stays in the context for the next save.
    QVERIFY(fixture.context().hasChanges());
}

QTEST_MAIN(TestDictionaryEntryEditor)
#include "tst_DictionaryEntryEditor.moc"
