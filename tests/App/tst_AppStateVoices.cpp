/*
 * Checks how the app keeps its four built-in voices in the store and how one voice becomes the
 * active one. Seeding compares the stored voices with DefaultPersonas by name, inserting what is
 * absent and repairing what differs. The active voice is then restored from the id in the user
 * defaults, chosen by the user, or picked from the app in front. Each test takes its AppState and
 * ModelContext from an AppStateRig, and most seed before they look up a voice. Results are read
 * from three places: the store, the defaults and the captured log.
 */
#include "App/AppState.h"
#include "Models/DefaultPersonas.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "support/AppStateRig.h"
#include "support/LogCapture.h"
#include "support/StoreSql.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Sorted by sort order so that the names can be compared directly with DefaultPersonas::names(),
// which also checks the order. Throws StoreError when the table cannot be read.
QList<std::shared_ptr<Persona>> voices(ModelContext &context)
{
    return context.fetch(FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } });
}

QStringList names(const QList<std::shared_ptr<Persona>> &list)
{
    QStringList result;
    for (const auto &voice : list)
        result << voice->name();
    return result;
}

// Returns null when no voice has the name. Most callers use the result without a check, so they
// must seed first.
std::shared_ptr<Persona> voiceNamed(ModelContext &context, const QString &name)
{
    const auto found = context.fetch<Persona>(key(&Persona::name) == name);
    return found.isEmpty() ? nullptr : found.first();
}

// A voice with values unlike the built-in ones, so that a repair shows. The name and sort order
// are parameters because the tests need a clash with a built-in name or a certain place in the
// list.
std::shared_ptr<Persona> ownVoice(const QString &name, qint64 sortOrder, const QDateTime &now)
{
    return std::make_shared<Persona>(QUuid::createUuid(), name, u"Mine"_qs, u"star"_qs, u"#123456"_qs,
        PersonaTone::friendly, PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false,
        sortOrder, now, now, std::nullopt);
}

// Keeps only the messages of the app's own category, so that output from the store or from Qt
// cannot upset an exact comparison.
QStringList appLines(const LogCapture &log)
{
    return log.messages(u"com.tavro.app.App"_qs);
}

// The message of the built-in voices put back, with the counts of `inserted, repaired`.
QString reconciled(QStringView counts)
{
    return LogCapture::message(AppState::personasReconciledLog, u": ") + counts.toString();
}

} // namespace

class TestAppStateVoices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as a test, except those ending in _data, which supply the
    // rows for the slot of the same name.
    void emptyStoreGetsTheBuiltInVoices();
    void currentVoicesAreLeftAlone();
    void repairKeepsIdentity();
    void ownVoiceWithABuiltInNameIsTakenOver();
    void deletedBuiltInVoiceComesBack();
    void unreadableVoicesAreNotSeededAgain();
    void restoring_data();
    void restoring();
    void choosingAVoice_data();
    void choosingAVoice();
    void choiceSurvivesARelaunch();
    void inferredVoice_data();
    void inferredVoice();
    void automaticChoice();
    void automaticChoiceIsNotRemembered();
};

void TestAppStateVoices::emptyStoreGetsTheBuiltInVoices()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    // The spy starts before seeding and expects one signal: the four inserts go into a single
    // save.
    QSignalSpy saved(&context, &ModelContext::didSave);
    LogCapture log;
    state.seedDefaultPersonasIfNeeded();
    QCOMPARE(names(voices(context)), DefaultPersonas::names());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(appLines(log), QStringList { reconciled(u"inserted 4, repaired 0") });

    // With no id remembered, restoring falls back to the first voice in sort order.
    state.restoreActivePersona();
    QVERIFY(state.activePersona());
    QCOMPARE(state.activePersona()->name(), u"Professional"_qs);
    QCOMPARE(state.effectivePersona(), state.activePersona());
}

void TestAppStateVoices::currentVoicesAreLeftAlone()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    // Sort order 4 places it after the built-in voices. It shares no name with them, so seeding
    // must neither repair nor count it.
    context.insert(ownVoice(u"Pirate"_qs, 4, rig.clock.now()));
    context.save();

    QSignalSpy saved(&context, &ModelContext::didSave);
    LogCapture log;
    // With the clock moved on, a seeding that rewrote modification dates would leave a change or
    // cause a save.
    rig.clock.advance(1h);
    state.seedDefaultPersonasIfNeeded();
    QCOMPARE(saved.count(), 0);
    QVERIFY(!context.hasChanges());
    QVERIFY(appLines(log).isEmpty());
    QCOMPARE(voices(context).size(), 5);
}

void TestAppStateVoices::repairKeepsIdentity()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    // The same object is examined after the repair, which therefore has to update the stored voice
    // in place. Replacing it would lose the id that the user's remembered choice refers to.
    const auto casual = voiceNamed(context, u"Casual"_qs);
    const QUuid id = casual->id();
    const QDateTime created = casual->dateCreated();
    const QDateTime used = rig.clock.now().addDays(-2);
    casual->setPersonaDescription(u"Changed by hand"_qs);
    casual->setSortOrder(7);
    casual->setLastUsedAt(used);
    // Saved first, so that the repair meets these edits as stored values and not as pending
    // changes.
    context.save();

    // A day later, the new modification date can be told from the creation date, which must stay
    // as it was.
    rig.clock.advance(24h);
    LogCapture log;
    state.seedDefaultPersonasIfNeeded();
    QCOMPARE(appLines(log), QStringList { reconciled(u"inserted 0, repaired 1") });
    QCOMPARE(casual->id(), id);
    QCOMPARE(casual->name(), u"Casual"_qs);
    QCOMPARE(casual->dateCreated(), created);
    QCOMPARE(casual->lastUsedAt(), std::optional<QDateTime>(used));
    // Index 1 is Casual in the built-in order. The description and the sort order (7 back to 1)
    // are restored, while the id, creation date and last use are kept.
    QCOMPARE(casual->personaDescription(), DefaultPersonas::all(rig.clock)[1]->personaDescription());
    QCOMPARE(casual->sortOrder(), 1);
    QCOMPARE(casual->dateModified(), rig.clock.now());
}

void TestAppStateVoices::ownVoiceWithABuiltInNameIsTakenOver()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    const auto mine = ownVoice(u"Executive"_qs, 9, rig.clock.now());
    context.insert(mine);
    context.save();

    LogCapture log;
    state.seedDefaultPersonasIfNeeded();
    // The user's Executive is matched by name and counts as the one repair, so three inserts
    // complete the four. Inserting all four would leave two voices called Executive.
    QCOMPARE(appLines(log), QStringList { reconciled(u"inserted 3, repaired 1") });
    QCOMPARE(names(voices(context)), DefaultPersonas::names());
    // Index 2 is Executive in the built-in order. The voice also moves from sort order 9 to its
    // built-in place, which the comparison of names above has already shown.
    const auto builtIn = DefaultPersonas::all(rig.clock)[2];
    QVERIFY(mine->isBuiltIn());
    QCOMPARE(mine->toneRaw(), builtIn->toneRaw());
    QCOMPARE(mine->lengthRaw(), builtIn->lengthRaw());
    QCOMPARE(mine->customInstruction(), builtIn->customInstruction());
    QCOMPARE(mine->colorHex(), builtIn->colorHex());
    QCOMPARE(mine->addEmoji(), builtIn->addEmoji());
}

void TestAppStateVoices::deletedBuiltInVoiceComesBack()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    const auto creative = voiceNamed(context, u"Creative"_qs);
    const QUuid oldId = creative->id();
    context.remove(creative);
    context.save();

    state.seedDefaultPersonasIfNeeded();
    QCOMPARE(names(voices(context)), DefaultPersonas::names());
    // The voice returns as a new record with a new id, so a remembered choice of the deleted one
    // no longer finds it.
    QVERIFY(voiceNamed(context, u"Creative"_qs)->id() != oldId);
}

// When the voices cannot be read, nothing is known about what is stored: inserting the
// built-in voices then would only store them a second time once the store works again.
void TestAppStateVoices::unreadableVoicesAreNotSeededAgain()
{
    AppStateRig rig;
    AppState &state = rig.make();
    // The store must be on disk here, because the table is renamed through the file itself and not
    // through the context.
    ModelContext &context = rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    state.seedDefaultPersonasIfNeeded();
    const QString table = Persona::entityDescription().table;

    // An empty string from runOnStore means the statement succeeded. Renaming the table makes
    // reads fail without losing the rows, so they can be brought back later.
    QCOMPARE(runOnStore(rig.storePath(), "ALTER TABLE " + table.toUtf8() + " RENAME TO ZHIDDEN"), QString());
    // Confirms that reading really fails; otherwise the checks after it would prove nothing.
    QVERIFY_THROWS_EXCEPTION(StoreError, voices(context));
    LogCapture log;
    state.seedDefaultPersonasIfNeeded();
    QVERIFY(!context.hasChanges());
    QVERIFY(appLines(log).isEmpty());

    QCOMPARE(runOnStore(rig.storePath(), "ALTER TABLE ZHIDDEN RENAME TO " + table.toUtf8()), QString());
    // Voices inserted while the table was hidden would be written by this save and show up as
    // duplicates in the comparison below.
    context.save();
    QCOMPARE(names(voices(context)), DefaultPersonas::names());
}

void TestAppStateVoices::restoring_data()
{
    QTest::addColumn<QString>("remembered"); // "casual": Casual's id; "deleted": a voice since deleted
    QTest::addColumn<QString>("active"); // empty: none

    QTest::newRow("nothing remembered") << QString() << u"Professional"_qs;
    QTest::newRow("a chosen voice") << u"casual"_qs << u"Casual"_qs;
    QTest::newRow("a chosen voice, lower case") << u"casual-lower"_qs << u"Casual"_qs;
    // A well-formed id without a voice leaves no voice active, whereas a value that is not
    // accepted as an id counts as nothing remembered and falls back to Professional.
    QTest::newRow("a deleted voice") << u"deleted"_qs << QString();
    QTest::newRow("not an identifier") << u"Casual"_qs << u"Professional"_qs;
    // QUuid itself can read the form with braces, so this row holds only as long as the format is
    // checked more strictly than that.
    QTest::newRow("an identifier in braces") << u"casual-braces"_qs << u"Professional"_qs;
}

void TestAppStateVoices::restoring()
{
    QFETCH(QString, remembered);
    QFETCH(QString, active);

    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    // Ids are created at seeding and differ in each run, so the rows carry keywords that are
    // turned into real ids here.
    const QUuid casual = voiceNamed(context, u"Casual"_qs)->id();
    // Upper case without braces is the form that chooseVoice writes.
    const QString casualText = casual.toString(QUuid::WithoutBraces).toUpper();
    if (remembered == u"casual"_qs)
        rig.defaults.setValue(u"activePersonaID"_qs, casualText);
    else if (remembered == u"casual-lower"_qs)
        rig.defaults.setValue(u"activePersonaID"_qs, casualText.toLower());
    else if (remembered == u"casual-braces"_qs)
        rig.defaults.setValue(u"activePersonaID"_qs, u'{' + casualText + u'}');
    else if (remembered == u"deleted"_qs)
        rig.defaults.setValue(u"activePersonaID"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    else if (!remembered.isEmpty())
        rig.defaults.setValue(u"activePersonaID"_qs, remembered);
    // Taken after the setup and before restoring, so that the comparisons below cover restoring
    // alone.
    const QVariant before = rig.defaults.object(u"activePersonaID"_qs);
    const std::optional<QDateTime> lastUsed = voiceNamed(context, u"Casual"_qs)->lastUsedAt();

    state.restoreActivePersona();
    QCOMPARE(state.activePersona() ? state.activePersona()->name() : QString(), active);
    // Restoring writes nothing.
    QCOMPARE(rig.defaults.object(u"activePersonaID"_qs), before);
    QCOMPARE(voiceNamed(context, u"Casual"_qs)->lastUsedAt(), lastUsed);
    QVERIFY(!context.hasChanges());
}

void TestAppStateVoices::choosingAVoice_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withVoice");
    QTest::addColumn<QString>("modeAfter");
    QTest::addColumn<bool>("modeStored");

    // Raw gives way to clean even when no voice is chosen. Any other mode in these rows stays as
    // it is and is not written to the defaults.
    QTest::newRow("voice, raw") << u"raw"_qs << true << u"clean"_qs << true;
    QTest::newRow("none, raw") << u"raw"_qs << false << u"clean"_qs << true;
    QTest::newRow("voice, structured") << u"structured"_qs << true << u"structured"_qs << false;
    QTest::newRow("none, clean") << u"clean"_qs << false << u"clean"_qs << false;
}

void TestAppStateVoices::choosingAVoice()
{
    QFETCH(QString, mode);
    QFETCH(bool, withVoice);
    QFETCH(QString, modeAfter);
    QFETCH(bool, modeStored);

    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    // This setter does not write the mode to the defaults, so an outputMode key found later comes
    // from chooseVoice.
    state.setSelectedOutputMode(*fromRawValue<OutputMode>(mode));
    const auto executive = withVoice ? voiceNamed(context, u"Executive"_qs) : nullptr;
    QSignalSpy saved(&context, &ModelContext::didSave);
    // Separates the time of choosing from the time of seeding, so that lastUsedAt shows which of
    // them set it.
    rig.clock.advance(1h);

    state.chooseVoice(executive);
    QCOMPARE(state.activePersona(), executive);
    QCOMPARE(rawValue(state.selectedOutputMode()), modeAfter);
    QCOMPARE(rig.defaults.contains(u"outputMode"_qs), modeStored);
    if (modeStored)
        QCOMPARE(rig.defaults.stringValue(u"outputMode"_qs), std::optional<QString>(u"clean"_qs));
    if (executive) {
        QCOMPARE(rig.defaults.stringValue(u"activePersonaID"_qs),
            std::optional<QString>(executive->id().toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(executive->lastUsedAt(), std::optional<QDateTime>(rig.clock.now()));
        QCOMPARE(saved.count(), 1);
    } else {
        QVERIFY(!rig.defaults.contains(u"activePersonaID"_qs));
    }
}

void TestAppStateVoices::choiceSurvivesARelaunch()
{
    AppStateRig rig;
    rig.make();
    ModelContext &context = rig.openStore();
    rig.state->seedDefaultPersonasIfNeeded();
    rig.state->chooseVoice(voiceNamed(context, u"Creative"_qs));
    // Calling make() again plays the part of a new launch: a fresh AppState that knows the choice
    // only through the defaults. The test goes through rig.state so that it always reaches the
    // latest one.
    rig.make().restoreActivePersona();
    QCOMPARE(rig.state->activePersona()->name(), u"Creative"_qs);

    // No voice: the next launch falls back to the first voice.
    rig.state->chooseVoice(nullptr);
    QCOMPARE(rig.state->activePersona(), nullptr);
    rig.make().restoreActivePersona();
    QCOMPARE(rig.state->activePersona()->name(), u"Professional"_qs);

    // Without a store the choice is still remembered, and nothing is saved.
    rig.state->setModelContext(nullptr);
    const auto executive = voiceNamed(context, u"Executive"_qs);
    // The id was cleared above and restoring writes nothing, so the key found below comes from
    // this call. The voice still belongs to the context, where its new last use stays as an
    // unsaved change.
    rig.state->setActivePersona(executive);
    QCOMPARE(rig.state->activePersona(), executive);
    QVERIFY(rig.defaults.contains(u"activePersonaID"_qs));
    QVERIFY(context.hasChanges());
    // Restoring needs the store to look up the id, so without one no voice is active, although an
    // id is remembered.
    rig.state->restoreActivePersona();
    QCOMPARE(rig.state->activePersona(), nullptr);
}

void TestAppStateVoices::inferredVoice_data()
{
    QTest::addColumn<QString>("appName"); // empty: absent
    QTest::addColumn<QString>("identifier"); // the desktop application id or window class
    QTest::addColumn<QString>("voice"); // empty: none

    // A word processor does not get Creative as such: this one matches nothing, while Microsoft
    // Word below does.
    QTest::newRow("LibreOffice Writer") << u"LibreOffice Writer"_qs << u"libreoffice-writer"_qs << QString();
    QTest::newRow("Microsoft Word, an Edge web app")
        << u"Microsoft Word"_qs << u"msedge-_fkhcbgpgpbmlllbgiknmbokpmhdanoig-Default"_qs << u"Creative"_qs;
    QTest::newRow("Obsidian") << u"Obsidian"_qs << u"obsidian"_qs << u"Creative"_qs;
    QTest::newRow("GNOME Notes") << u"Notes"_qs << u"org.gnome.Notes"_qs << u"Creative"_qs;
    QTest::newRow("Google Docs, a Chrome web app")
        << u"Google Docs"_qs << u"chrome-aohghmighlieiainnegkcijnfilokake-Default"_qs << u"Creative"_qs;
    // Expects the same voice as Microsoft Word; both names contain the letters "word".
    QTest::newRow("1Password") << u"1Password"_qs << u"1password"_qs << u"Creative"_qs;
    QTest::newRow("Slack") << u"Slack"_qs << u"com.slack.Slack"_qs << u"Casual"_qs;
    QTest::newRow("Telegram") << u"Telegram Desktop"_qs << u"org.telegram.desktop"_qs << u"Casual"_qs;
    QTest::newRow("Signal") << u"Signal"_qs << u"signal-desktop"_qs << u"Casual"_qs;
    // The identifier alone is enough when the app has no name.
    QTest::newRow("Discord, class only") << QString() << u"discord"_qs << u"Casual"_qs;
    QTest::newRow("GNOME Calendar") << u"Calendar"_qs << u"org.gnome.Calendar"_qs << u"Executive"_qs;
    QTest::newRow("Linear") << u"Linear"_qs << u"linear"_qs << u"Executive"_qs;
    QTest::newRow("Visual Studio Code") << u"Visual Studio Code"_qs << u"code"_qs << u"Professional"_qs;
    QTest::newRow("GNOME Terminal") << u"Terminal"_qs << u"org.gnome.Terminal"_qs << u"Professional"_qs;
    QTest::newRow("KMail") << u"KMail"_qs << u"org.kde.kmail2"_qs << u"Professional"_qs;
    // Chromium and Google Chrome differ on purpose in this table: no voice for the first,
    // Professional for the second. A change to the matching rules has to keep them apart.
    QTest::newRow("Chromium") << u"Chromium"_qs << u"chromium"_qs << QString();
    QTest::newRow("Google Chrome") << u"Google Chrome"_qs << u"google-chrome"_qs << u"Professional"_qs;
    QTest::newRow("Thunderbird") << u"Thunderbird"_qs << u"org.mozilla.Thunderbird"_qs << QString();
    QTest::newRow("Files") << u"Files"_qs << u"org.gnome.Nautilus"_qs << QString();
    // Slack alone gives Casual and Notes alone gives Creative, so the result depends on the order
    // in which the groups are tried.
    QTest::newRow("Notes and Slack: the earlier group wins") << u"Slack Notes"_qs << QString() << u"Creative"_qs;
    QTest::newRow("nothing known") << QString() << QString() << QString();
}

void TestAppStateVoices::inferredVoice()
{
    QFETCH(QString, appName);
    QFETCH(QString, identifier);
    QFETCH(QString, voice);
    // Empty columns leave the optional fields unset, so the matching is tested with absent values
    // and not with empty strings. A missing result is turned into an empty string to fit the
    // column.
    ActiveAppContext context;
    if (!appName.isEmpty())
        context.appName = appName;
    if (!identifier.isEmpty())
        context.bundleIdentifier = identifier;
    QCOMPARE(AppState::inferredPersonaName(context).value_or(QString()), voice);
}

void TestAppStateVoices::automaticChoice()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    state.seedDefaultPersonasIfNeeded();
    // Professional is active from here on, so the switch to Casual below is a real change.
    state.restoreActivePersona();
    const ActiveAppContext slack { u"com.slack.Slack"_qs, u"Slack"_qs, std::nullopt, rig.clock.now() };
    const ActiveAppContext files { u"org.gnome.Nautilus"_qs, u"Files"_qs, std::nullopt, rig.clock.now() };

    LogCapture log;
    QSignalSpy saved(&context, &ModelContext::didSave);
    rig.clock.advance(1h);
    state.autoSelectPersonaIfNeeded(slack);
    QCOMPARE(state.activePersona()->name(), u"Casual"_qs);
    QCOMPARE(state.activePersona()->lastUsedAt(), std::optional<QDateTime>(rig.clock.now()));
    // The one save stores the new last use of the voice.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(appLines(log), QStringList { LogCapture::message(AppState::autoSelectedLog, u" Casual") });

    // Already active, no match or no context: nothing happens.
    log.clear();
    saved.clear();
    // Slack leads to Casual, which is already active, and Files matches no voice. Neither may
    // touch the last use, as that would cause a save.
    state.autoSelectPersonaIfNeeded(slack);
    state.autoSelectPersonaIfNeeded(files);
    state.autoSelectPersonaIfNeeded(std::nullopt);
    QCOMPARE(saved.count(), 0);
    QVERIFY(appLines(log).isEmpty());

    // Matching switched off.
    state.setActivePersona(voiceNamed(context, u"Executive"_qs));
    saved.clear();
    state.setAutoDetectPersona(false);
    state.autoSelectPersonaIfNeeded(slack);
    QCOMPARE(state.activePersona()->name(), u"Executive"_qs);
    QCOMPARE(saved.count(), 0);
    QVERIFY(appLines(log).isEmpty());
}

void TestAppStateVoices::automaticChoiceIsNotRemembered()
{
    AppStateRig rig;
    rig.make();
    ModelContext &context = rig.openStore();
    rig.state->seedDefaultPersonasIfNeeded();
    rig.state->chooseVoice(voiceNamed(context, u"Executive"_qs));
    // Kept to show that the automatic choice leaves the user's own choice in the defaults
    // untouched.
    const QVariant remembered = rig.defaults.object(u"activePersonaID"_qs);

    rig.state->autoSelectPersonaIfNeeded(
        ActiveAppContext { u"org.telegram.desktop"_qs, u"Telegram Desktop"_qs, std::nullopt, rig.clock.now() });
    QCOMPARE(rig.state->activePersona()->name(), u"Casual"_qs);
    QCOMPARE(rig.defaults.object(u"activePersonaID"_qs), remembered);

    // The automatic choice lasts only for the running app: after a new launch the voice is
    // Executive again, not Casual.
    rig.make().restoreActivePersona();
    QCOMPARE(rig.state->activePersona()->name(), u"Executive"_qs);
}

// The voices are tested without any window, so a core application is enough.
QTEST_GUILESS_MAIN(TestAppStateVoices)
#include "tst_AppStateVoices.moc"
