#pragma once

#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/PersistentModel.h"
#include "Models/TavroSchema.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"
#include "support/StoreSql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The real program used as a user uses it, for the tests of how a run ends: speaking into the
// application in front, reading and pressing what shows by its accessible name, reading its store
// (and making its saves of dictations fail as a full disk would), and printing the times measured.
namespace ProgramUse {

// Speaks a clip into the front application; the text it received, empty when none came. The
// shortest clip: what the tests of how a run ends look at is what a dictation leaves, whatever
// its length.
inline QString speak(FrontApplication::Program &tavro, FrontApplication::Window &target)
{
    if (!target.activate())
        return {};
    if (!FrontApplication::speakWhileHolding(tavro, SpeechTestData::librivoxClips().at(1).path, 60000))
        return {};
    const QString text = target.nextText(15000);
    // The dictation is over once the user's clipboard is back.
    tavro.waitForClipboardRestored(10000);
    return text;
}

// Long enough for any quit to end, short of a hang: the figures printed are what count.
constexpr int endsWithinMs = 5000;

// How long the program took to end from the moment `timer` was started; -1 when it did not
// end within endsWithinMs.
inline qint64 timeToEnd(FrontApplication::Program &tavro, const QElapsedTimer &timer)
{
    return tavro.waitForExit(endsWithinMs) ? timer.elapsed() : -1;
}

inline void printFigure(const QString &what, qint64 ms)
{
    std::printf("%s: %lld ms\n", qPrintable(what), static_cast<long long>(ms));
    std::fflush(stdout);
}

inline bool shows(const FrontApplication::Program &tavro, const QString &text)
{
    return AtspiTree::showingNamed(AtspiTree::tree(tavro.process.processId()), text) != nullptr;
}

inline bool waitToShow(const FrontApplication::Program &tavro, const QString &text, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return shows(tavro, text); }, timeoutMs);
}

inline bool press(const FrontApplication::Program &tavro, const QString &name)
{
    return QTest::qWaitFor([&] { return AtspiTree::pressShowing(tavro.process.processId(), name); }, 5000);
}

// The program, ready to dictate into the application in front.
struct Dictating
{
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    bool start() { return target.start() && FrontApplication::startReadyToDictate(tavro, target); }
};

// The program's store, to fill before a launch, to read, and to refuse its saves of dictations as a
// full disk would.
class ProgramStore
{
public:
    explicit ProgramStore(const FrontApplication::Program &tavro)
        : m_path(tavro.home.dataHome() + u"/Tavro/Tavro.store"_qs)
    { }
    bool refuseDictations(bool refuse)
    {
        const QByteArray table = storedName(u"DictationSession").toUtf8();
        return runOnStore(m_path,
            refuse ? "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"
                   : QByteArray("DROP TRIGGER refuse;"))
            .isEmpty();
    }
    qsizetype sessions() const { return sessionsIn(m_path); }
    // Before the program is launched: `count` dictations of a day's use ("Note 1 about the
    // budget.", …), ten minutes apart, the newest ten minutes ago.
    bool keepSessions(int count)
    {
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
            return false;
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(m_path));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const QString text = u"Note %1 about the budget."_qs.arg(i + 1);
            store.mainContext().insert(
                std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-600 * (i + 1)), text, text,
                    std::nullopt, OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
        }
        store.mainContext().save();
        return true;
    }
    // The words its account record counted this week; -1 without a record.
    qint64 wordsThisWeek() const
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(m_path));
        const QList<std::shared_ptr<Account>> accounts = store.mainContext().fetch<Account>();
        return accounts.isEmpty() ? -1 : accounts.first()->wordsThisWeek();
    }
    // What was written of each of its sessions, as it was cleaned up.
    QStringList cleanTranscripts() const
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(m_path));
        QStringList written;
        for (const std::shared_ptr<DictationSession> &session : store.mainContext().fetch<DictationSession>())
            written.append(session->cleanTranscript());
        return written;
    }
    // What was said in each of its sessions, as recognised.
    QStringList transcripts() const
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(m_path));
        QStringList said;
        for (const std::shared_ptr<DictationSession> &session : store.mainContext().fetch<DictationSession>())
            said.append(session->rawTranscript());
        return said;
    }
    // The sessions of the store file alone, copied without its write-ahead log and shared memory
    // (as a backup of it, or a copy to another computer, takes it); -1 when it cannot be copied.
    qsizetype sessionsInStoreFileAlone() const
    {
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(u"Tavro.store"_qs);
        return elsewhere.isValid() && QFile::copy(m_path, copy) ? sessionsIn(copy) : -1;
    }

private:
    static qsizetype sessionsIn(const QString &path)
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(path));
        return store.mainContext().fetch<DictationSession>().size();
    }
    QString m_path;
};

} // namespace ProgramUse
