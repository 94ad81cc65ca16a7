#include "Features/Settings/SettingsView.h"
#include "Models/DictationSession.h"
#include "Services/Account/LocalDataGuard.h"
#include "support/SettingsRig.h"

#include <QFile>
#include <QTest>

namespace {

enum class Deletion { clearHistory, startFresh, retentionPurge };

const QString deleted = u"Meet Rosalind at the quarry gate at midnight"_qs;
const QString kept = u"Buy oat milk on the way home"_qs;

// Every file of the store on disk that holds `text`, by its suffix ("" for the main file).
QStringList filesHolding(const QString &storePath, const QString &text)
{
    QStringList holding;
    for (const QString &suffix : { QString(), u"-wal"_qs, u"-shm"_qs }) {
        QFile file(storePath + suffix);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        if (bytes.contains(text.toUtf8()) || bytes.contains(utf16))
            holding << (suffix.isEmpty() ? u"main file"_qs : suffix);
    }
    return holding;
}

std::shared_ptr<DictationSession> session(const QString &text, const QDateTime &at)
{
    return std::make_shared<DictationSession>(QUuid::createUuid(), at, text, text, std::nullopt, OutputMode::clean,
        std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt);
}

} // namespace

Q_DECLARE_METATYPE(Deletion)

// What the user deletes from the history leaves every file of the store: the main file, its
// write-ahead log and the log's index.
class TestDeletedHistoryOnDisk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deletedTextIsGoneFromEveryFile_data();
    void deletedTextIsGoneFromEveryFile();
};

void TestDeletedHistoryOnDisk::deletedTextIsGoneFromEveryFile_data()
{
    QTest::addColumn<Deletion>("deletion");
    QTest::newRow("clear history") << Deletion::clearHistory;
    QTest::newRow("start fresh") << Deletion::startFresh;
    QTest::newRow("retention purge") << Deletion::retentionPurge;
}

void TestDeletedHistoryOnDisk::deletedTextIsGoneFromEveryFile()
{
    QFETCH(Deletion, deletion);
    SettingsRig rig;
    // Kept for ever, until the purge's row chooses a week.
    rig.app.defaults.setValue(u"retentionDays"_qs, 0);
    AppState &state = rig.make(true);
    ModelContext &context = *state.modelContext();
    const QString path = rig.app.storePath();
    const QDateTime now = rig.app.clock.now();
    // Saved one by one, as dictations are, so that the text is in several versions of the log.
    context.insert(session(deleted, now.addDays(-30)));
    context.save();
    for (int i = 0; i < 3; ++i) {
        context.insert(session(kept + QString::number(i), now));
        context.save();
    }
    QVERIFY(!filesHolding(path, deleted).isEmpty());

    std::unique_ptr<SettingsView> view;
    LocalDataGuard guard(rig.app.defaults);
    switch (deletion) {
    case Deletion::clearHistory:
        view.reset(rig.view(SettingsSection::privacy));
        view->clearHistory();
        QCOMPARE(context.fetchCount<DictationSession>(), 0);
        break;
    case Deletion::startFresh:
        guard.startFresh(context);
        QCOMPARE(context.fetchCount<DictationSession>(), 0);
        break;
    case Deletion::retentionPurge:
        rig.app.defaults.setValue(u"retentionDays"_qs, 7);
        state.purgeExpiredSessions();
        QCOMPARE(context.fetchCount<DictationSession>(), 3);
        break;
    }
    QCOMPARE(filesHolding(path, deleted), QStringList());
}

QTEST_MAIN(TestDeletedHistoryOnDisk)
#include "tst_DeletedHistoryOnDisk.moc"
