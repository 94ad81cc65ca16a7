// The pool of speech decoders: how many it holds, what it teaches them, and that nothing waits
// for its background loading, neither a dictation at quit nor the process's exit.
#include "Foundation/Logger.h"
#include "Platform/Phonemizer.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "support/FakeSpeechModel.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

namespace {

const QString kTranscriptionLog = QString::fromLatin1(Logger::transcription().categoryName());
const QString kReady = u"Speech recognizer ready"_qs;
constexpr const char *kQuitDuringLoad = "--quit-during-load";

// The fake model's decoders, counted while they live, loaded only once the test lets them.
class CountingModel final : public SpeechModel
{
public:
    CountingModel()
        : inner(std::make_shared<FakeSpeechModel>())
    {
        // "tavro" has a pronunciation; the other words are the fake model's own.
        inner->record->modelPronunciations.insert(u"tavro"_qs, { u"T"_qs, u"AE"_qs, u"V"_qs, u"R"_qs, u"OW"_qs });
        inner->record->modelPronunciations.insert(u"dashwood"_qs, { u"D"_qs, u"AE"_qs, u"SH"_qs });
        inner->record->modelPronunciations.insert(u"elinor"_qs, { u"EH"_qs, u"L"_qs, u"IH"_qs, u"N"_qs, u"ER"_qs });
    }

    bool isInstalled() const override { return true; }
    int sampleRate() const override { return 16000; }

    std::unique_ptr<SpeechDecoder> createDecoder() override
    {
        {
            std::unique_lock lock(m_lock);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_waiting;
        }
        return m_count.counted(inner->createDecoder());
    }

    void setOpen(bool open)
    {
        {
            std::lock_guard lock(m_lock);
            m_open = open;
        }
        m_changed.notify_all();
    }
    // Loads waiting to be let through.
    int waiting() const
    {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }
    int alive() const { return m_count.alive(); }
    int mostAlive() const { return m_count.mostAlive(); }
    QStringList taught() const
    {
        std::lock_guard lock(inner->record->lock);
        QStringList words;
        for (const PronouncedWord &word : std::as_const(inner->record->addedWords))
            words.append(word.word);
        return words;
    }
    int created() const
    {
        std::lock_guard lock(inner->record->lock);
        return inner->record->decodersCreated;
    }

    const std::shared_ptr<FakeSpeechModel> inner;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_waiting = 0;
    DecoderCount m_count;
};

struct Fixture
{
    Fixture()
        : model(std::make_shared<CountingModel>())
        , pool(std::make_shared<SpeechDecoderPool>(model, std::make_shared<FakePhonemizer>()))
    { }

    std::shared_ptr<CountingModel> model;
    std::shared_ptr<SpeechDecoderPool> pool;
};

// The child process of `processEndsDuringALoad`: starts loading and teaching as a launch does,
// quits after `delayMs` and returns from main as the program does.
int quitDuringLoad(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool real = std::strcmp(argv[2], "real") == 0;
    const int delayMs = std::atoi(argv[3]);
    std::shared_ptr<CountingModel> gated;
    std::shared_ptr<SpeechModel> model = SpeechModel::system();
    if (!real) {
        // A load that never ends.
        gated = std::make_shared<CountingModel>();
        gated->setOpen(false);
        model = gated;
    }
    {
        const std::shared_ptr<Phonemizer> phonemizer = real ? Phonemizer::system() : std::make_shared<FakePhonemizer>();
        auto pool = std::make_shared<SpeechDecoderPool>(model, phonemizer);
        pool->prewarm();
        pool->prepare({ u"Tavro"_qs, u"Kubernetes"_qs, u"Dashwood"_qs });
        QTimer::singleShot(delayMs, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::printf("quit\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSpeechDecoderPool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void launchKeepsOneDecoder();
    void latestDictionaryIsTaught();
    void secondDecoderOnlyWhileTwoAreInUse();
    void replacedDecoderIsFreedFirst();
    void noMoreThanTwoDecodersHoweverManyWait();
    void givingUpDuringALoad_data();
    void givingUpDuringALoad();
    void processEndsDuringALoad_data();
    void processEndsDuringALoad();
};

void TestSpeechDecoderPool::launchKeepsOneDecoder()
{
    // As a launch does it: a decoder loaded ahead of time, and the dictionary handed over twice
    // (when the recogniser is set and when the store opens).
    Fixture f;
    const QStringList dictionary { u"Tavro"_qs, u"New York"_qs };
    LogCapture log(Logger::transcription().categoryName());
    f.pool->prewarm();
    f.pool->prepare(dictionary);
    f.pool->prepare(dictionary);
    QTRY_COMPARE(log.messages(kTranscriptionLog).value(0), kReady);
    QTRY_COMPARE(f.model->taught(), QStringList { u"tavro"_qs });
    QCOMPARE(f.model->alive(), 1);
    QCOMPARE(f.model->mostAlive(), 1);

    // A dictation takes it, knowing the words, and gives it back.
    SpeechDecoderPool::Lease lease = f.pool->acquire(dictionary);
    QVERIFY(lease);
    QVERIFY(lease.decoder->hasWord(u"tavro"_qs));
    f.pool->release(std::move(lease));
    QCOMPARE(f.model->alive(), 1);
    QCOMPARE(f.model->created(), 1);
    QCOMPARE(f.model->taught(), QStringList { u"tavro"_qs });
}

void TestSpeechDecoderPool::latestDictionaryIsTaught()
{
    // Dictionary changes while the first decoder loads: only the last dictionary is taught.
    Fixture f;
    f.model->setOpen(false);
    f.pool->prewarm();
    QTRY_COMPARE(f.model->waiting(), 1);
    f.pool->prepare({ u"Tavro"_qs });
    f.pool->prepare({ u"Tavro"_qs, u"Dashwood"_qs });
    f.pool->prepare({ u"Elinor"_qs });
    f.model->setOpen(true);
    SpeechDecoderPool::Lease lease = f.pool->acquire({ u"Elinor"_qs });
    QVERIFY(lease);
    QCOMPARE(f.model->taught(), QStringList { u"elinor"_qs });
    QCOMPARE(f.model->created(), 1);
    f.pool->release(std::move(lease));
}

void TestSpeechDecoderPool::secondDecoderOnlyWhileTwoAreInUse()
{
    // A press while the last dictation is still decoded needs a second decoder; once both are
    // back, one is kept.
    Fixture f;
    f.pool->prewarm();
    SpeechDecoderPool::Lease first = f.pool->acquire({});
    SpeechDecoderPool::Lease second = f.pool->acquire({});
    QVERIFY(first && second);
    QCOMPARE(f.model->alive(), 2);
    f.pool->release(std::move(first));
    f.pool->release(std::move(second));
    QCOMPARE(f.model->alive(), 1);
    SpeechDecoderPool::Lease again = f.pool->acquire({});
    QVERIFY(again);
    QCOMPARE(f.model->created(), 2);
    f.pool->release(std::move(again));
}

void TestSpeechDecoderPool::replacedDecoderIsFreedFirst()
{
    // A word removed from the dictionary: the decoder taught it is replaced by a new one, loaded
    // only once the old one is gone.
    Fixture f;
    f.pool->prepare({ u"Tavro"_qs });
    f.pool->release(f.pool->acquire({ u"Tavro"_qs }));
    SpeechDecoderPool::Lease lease = f.pool->acquire({});
    QVERIFY(lease);
    QVERIFY(!lease.decoder->hasWord(u"tavro"_qs));
    QCOMPARE(f.model->created(), 2);
    QCOMPARE(f.model->mostAlive(), 1);
    f.pool->release(std::move(lease));
}

void TestSpeechDecoderPool::noMoreThanTwoDecodersHoweverManyWait()
{
    // Two decoders out, the dictionary changed meanwhile, and two more recognitions asking: the
    // new dictionary's decoder loads only once one is back, and each asking in turn gets one as
    // it comes back, in the order they asked.
    Fixture f;
    f.pool->prewarm();
    SpeechDecoderPool::Lease first = f.pool->acquire({});
    SpeechDecoderPool::Lease second = f.pool->acquire({});
    QVERIFY(first && second);
    f.pool->prepare({ u"Tavro"_qs });
    const auto ask
        = [pool = f.pool] { return std::async(std::launch::async, [pool] { return pool->acquire({ u"Tavro"_qs }); }); };
    std::future<SpeechDecoderPool::Lease> third = ask();
    QCOMPARE(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    std::future<SpeechDecoderPool::Lease> fourth = ask();
    QCOMPARE(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    QCOMPARE(f.model->alive(), 2);

    f.pool->release(std::move(first));
    QCOMPARE(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    SpeechDecoderPool::Lease thirdLease = third.get();
    QVERIFY(thirdLease);
    QVERIFY(thirdLease.decoder->hasWord(u"tavro"_qs));
    QCOMPARE(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    f.pool->release(std::move(second));
    QCOMPARE(fourth.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    SpeechDecoderPool::Lease fourthLease = fourth.get();
    QVERIFY(fourthLease);
    QCOMPARE(f.model->mostAlive(), 2);
    f.pool->release(std::move(thirdLease));
    f.pool->release(std::move(fourthLease));
    QCOMPARE(f.model->alive(), 1);
}

void TestSpeechDecoderPool::givingUpDuringALoad_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("the application quits") << true;
    QTest::newRow("the pool goes") << false;
}

void TestSpeechDecoderPool::givingUpDuringALoad()
{
    // The launch's load is under way when the application quits, which lets a dictation waiting
    // for that load go at once, or when the pool is destroyed, which returns at once.
    QFETCH(bool, quit);
    Fixture f;
    LogCapture log(Logger::transcription().categoryName());
    f.model->setOpen(false);
    f.pool->prewarm();
    f.pool->prepare({ u"Tavro"_qs });
    QTRY_COMPARE(f.model->waiting(), 1);
    // Not on Qt's own thread pool, which the exit waits for.
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    if (quit) {
        std::future<bool> dictation = std::async(std::launch::async, [pool = f.pool] {
            SpeechDecoderPool::Lease lease = pool->acquire({ u"Tavro"_qs });
            return bool(lease);
        });
        QCOMPARE(dictation.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        QCOMPARE(dictation.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QVERIFY(!dictation.get());
    } else {
        f.pool.reset();
    }
    // The load ends later and goes no further: nothing is taught, nothing said. At quit its
    // decoder is left for the exit; a pool that is gone frees it.
    f.model->setOpen(true);
    QTRY_COMPARE(f.model->created(), 1);
    QTRY_COMPARE(f.model->alive(), quit ? 1 : 0);
    QTest::qWait(100);
    QVERIFY(f.model->taught().isEmpty());
    QVERIFY(!log.messages(kTranscriptionLog).contains(kReady));
}

void TestSpeechDecoderPool::processEndsDuringALoad_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("quitAfterMs");
    QTest::newRow("a load that never ends") << u"gated"_qs << 0;
    QTest::newRow("at once") << u"real"_qs << 0;
    QTest::newRow("while the model loads") << u"real"_qs << 150;
    QTest::newRow("later in the load") << u"real"_qs << 500;
    QTest::newRow("while words are taught") << u"real"_qs << 1200;
}

void TestSpeechDecoderPool::processEndsDuringALoad()
{
    // Quit at any moment of the start-up's loading: the process ends cleanly without waiting for
    // it, and leaves no temporary file.
    QFETCH(QString, model);
    QFETCH(int, quitAfterMs);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(kQuitDuringLoad), model, QString::number(quitAfterMs) });
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(30000));
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    QCOMPARE(child.readLine().trimmed(), QByteArray("quit"));
    // Bounded only so that a process that waits for the load fails the test instead of hanging.
    QVERIFY2(child.waitForFinished(20000), "the process waits for the load");
    std::printf("%s, quit after %d ms: the process ended %lld ms after its main returned\n", qPrintable(model),
        quitAfterMs, static_cast<long long>(sinceQuit.elapsed()));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList left = QDir(runtime.path() + u"/tavro"_qs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_qs)));
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], kQuitDuringLoad) == 0)
        return quitDuringLoad(argc, argv);
    QCoreApplication app(argc, argv);
    TestSpeechDecoderPool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SpeechDecoderPool.moc"
