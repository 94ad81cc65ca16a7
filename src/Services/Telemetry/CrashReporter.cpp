#include "Services/Telemetry/CrashReporter.h"

#include "Foundation/ThreadSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int kSignalCount = int(std::size(kFatalSignals));
constexpr int kMaxFrames = 128;
constexpr std::size_t kAltStackSize = 128 * 1024;
constexpr auto kBeatInterval = std::chrono::milliseconds(250);
constexpr char kMagic[] = "TAVRO-CRASH 1\n";

// Everything the handlers touch is prepared here by start(), before any handler can run.
struct sigaction g_previous[kSignalCount];
struct sigaction g_previousSample;
std::terminate_handler g_previousTerminate = nullptr;
std::atomic<bool> g_running { false };
// Set by the first handler that reports this process's death; any later one only dies.
std::atomic<bool> g_dying { false };
std::atomic<unsigned> g_sequence { 0 };
char g_folder[4096];
char g_header[2048];
void *g_altStack = nullptr;

// The watchdog's state. The signal and the main thread are set by start() before the watchdog's
// thread starts; the beats and the sample are atomics.
int g_sampleSignal = 0;
pthread_t g_mainThread;
std::atomic<std::int64_t> g_lastBeat { 0 };
std::atomic<bool> g_armed { false };
// Set (release) by the sampling handler once it has written g_sample and g_sampleCount; the
// watchdog reads them only after seeing it (acquire).
std::atomic<bool> g_sampled { false };
void *g_sample[kMaxFrames];
std::atomic<int> g_sampleCount { 0 };
std::chrono::milliseconds g_freezeThreshold { 2000 };
// Held by pointer: a process that ends without close() must not meet a joinable thread's
// destructor on its way out.
std::thread *g_watchdog = nullptr;
// Tells the watchdog to stop, waking it; the rest it reads are atomics, or set by start() before
// its thread starts.
Mutex g_watchdogMutex;
std::condition_variable_any g_watchdogWake;
bool g_watchdogStop TAVRO_GUARDED_BY(g_watchdogMutex) = false;
QTimer *g_beat = nullptr;

std::int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Async-signal-safe writing: plain write(2) of text and numbers formatted by hand.
class Out
{
public:
    explicit Out(int fd)
        : m_fd(fd)
    { }
    void bytes(const char *data, std::size_t length)
    {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, length);
            if (written <= 0)
                return;
            data += written;
            length -= std::size_t(written);
        }
    }
    void text(const char *value) { bytes(value, std::strlen(value)); }
    void number(std::uint64_t value)
    {
        char buffer[24];
        int at = sizeof buffer;
        do {
            buffer[--at] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        bytes(buffer + at, sizeof buffer - at);
    }
    void hex(std::uintptr_t value)
    {
        char buffer[2 + 2 * sizeof value];
        buffer[0] = '0';
        buffer[1] = 'x';
        for (std::size_t i = 0; i < 2 * sizeof value; ++i)
            buffer[sizeof buffer - 1 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
        bytes(buffer, sizeof buffer);
    }
    void line(const char *key, std::uint64_t value)
    {
        text(key);
        text(" ");
        number(value);
        text("\n");
    }

private:
    int m_fd;
};

// Appends `text` and a number to a fixed buffer; no allocation.
void append(char *buffer, std::size_t size, std::size_t &at, const char *text)
{
    while (*text && at + 1 < size)
        buffer[at++] = *text++;
    buffer[at] = '\0';
}

void appendNumber(char *buffer, std::size_t size, std::size_t &at, std::uint64_t value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0 && at + 1 < size)
        buffer[at++] = digits[--count];
    buffer[at] = '\0';
}

// Writes one report as "<time>-<pid>-<n>.tmp" and renames it to ".report" once complete, so a
// later launch never reads a half-written file. Async-signal-safe.
void writeReport(const char *kind, int signal, int code, std::uintptr_t address, void *const *frames, int count,
    const char *exceptionType)
{
    const std::uint64_t now = std::uint64_t(::time(nullptr));
    char path[sizeof g_folder + 64];
    std::size_t at = 0;
    append(path, sizeof path, at, g_folder);
    appendNumber(path, sizeof path, at, now);
    append(path, sizeof path, at, "-");
    appendNumber(path, sizeof path, at, std::uint64_t(::getpid()));
    append(path, sizeof path, at, "-");
    appendNumber(path, sizeof path, at, g_sequence.fetch_add(1));
    const std::size_t stem = at;
    append(path, sizeof path, at, ".tmp");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Out out(fd);
    out.text(kMagic);
    out.text("kind ");
    out.text(kind);
    out.text("\n");
    out.line("time", now);
    out.text(g_header);
    out.line("signal", std::uint64_t(signal));
    out.line("code", std::uint64_t(std::uint32_t(code)));
    out.text("address ");
    out.hex(address);
    out.text("\n");
    if (exceptionType) {
        out.text("exception ");
        out.text(exceptionType);
        out.text("\n");
    }
    for (int i = 0; i < count; ++i) {
        out.text("frame ");
        out.hex(std::uintptr_t(frames[i]));
        out.text("\n");
    }
    out.text("maps\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(maps, buffer, sizeof buffer)) > 0)
            out.bytes(buffer, std::size_t(got));
        ::close(maps);
    }
    ::close(fd);
    char finished[sizeof path];
    std::memcpy(finished, path, stem);
    finished[stem] = '\0';
    std::size_t end = stem;
    append(finished, sizeof finished, end, ".report");
    ::rename(path, finished);
}

std::uintptr_t programCounter(void *context)
{
    const auto *ucontext = static_cast<const ucontext_t *>(context);
    if (!ucontext)
        return 0;
#if defined(__x86_64__)
    return std::uintptr_t(ucontext->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(ucontext->uc_mcontext.pc);
#else
    return 0;
#endif
}

void dieOf(int signal)
{
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with the default action, when it returns.
    ::raise(signal);
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    bool first = false;
    if (g_dying.compare_exchange_strong(first, true)) {
        void *frames[kMaxFrames];
        int count = 0;
        if (const std::uintptr_t pc = programCounter(context))
            frames[count++] = reinterpret_cast<void *>(pc);
        count += ::backtrace(frames + count, kMaxFrames - count);
        writeReport("signal", signal, info ? info->si_code : 0,
            info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0, frames, count, nullptr);
    }
    dieOf(signal);
}

[[noreturn]] void onTerminate()
{
    bool first = false;
    if (g_dying.compare_exchange_strong(first, true)) {
        void *frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        // The type only (a mangled name); what the exception says is never recorded.
        const std::type_info *type = abi::__cxa_current_exception_type();
        writeReport("exception", SIGABRT, 0, 0, frames, count, type ? type->name() : "");
    }
    std::abort();
}

void onSample(int, siginfo_t *, void *)
{
    g_sampleCount.store(::backtrace(g_sample, kMaxFrames), std::memory_order_relaxed);
    g_sampled.store(true, std::memory_order_release);
}

void watch()
{
    bool reported = false;
    MutexLock lock(g_watchdogMutex);
    for (;;) {
        // A beat's time, or until told to stop.
        const auto due = std::chrono::steady_clock::now() + kBeatInterval;
        while (!g_watchdogStop && g_watchdogWake.wait_until(g_watchdogMutex, due) != std::cv_status::timeout) { }
        if (g_watchdogStop)
            return;
        if (!g_armed.load())
            continue;
        const auto stalled = std::chrono::nanoseconds(monotonicNanoseconds() - g_lastBeat.load());
        if (stalled < g_freezeThreshold) {
            reported = false;
            continue;
        }
        if (reported)
            continue;
        reported = true;
        g_sampled.store(false);
        int count = 0;
        if (::pthread_kill(g_mainThread, g_sampleSignal) == 0) {
            for (int i = 0; i < 100 && !g_sampled.load(std::memory_order_acquire); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (g_sampled.load(std::memory_order_acquire))
                count = g_sampleCount.load(std::memory_order_relaxed);
        }
        writeReport("freeze", 0, 0, 0, g_sample, count, nullptr);
    }
}

void copy(char *target, std::size_t size, const QByteArray &text)
{
    const std::size_t length = std::min<std::size_t>(size - 1, std::size_t(text.size()));
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

// One line of /proc/self/maps.
struct Mapping
{
    quint64 start = 0;
    quint64 end = 0;
    bool executable = false;
    QString path;
};

QList<Mapping> parseMaps(const QList<QByteArray> &lines)
{
    QList<Mapping> mappings;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2)
            continue;
        Mapping mapping;
        bool ok1 = false;
        bool ok2 = false;
        mapping.start = range[0].toULongLong(&ok1, 16);
        mapping.end = range[1].toULongLong(&ok2, 16);
        if (!ok1 || !ok2)
            continue;
        mapping.executable = fields[1].contains('x');
        // A path may hold spaces: everything after the inode.
        const qsizetype pathAt = line.indexOf('/');
        mapping.path = QString::fromUtf8(line.mid(pathAt)).trimmed();
        mappings.append(mapping);
    }
    return mappings;
}

QString shownPath(const QString &path, const QString &home)
{
    if (!home.isEmpty() && home != u"/"_qs && path.startsWith(home + u'/'))
        return u"~"_qs + path.mid(home.size());
    return path;
}

QString hexAddress(quint64 value)
{
    return u"0x"_qs + QString::number(value, 16);
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return u"SIGSEGV"_qs;
    case SIGBUS:
        return u"SIGBUS"_qs;
    case SIGILL:
        return u"SIGILL"_qs;
    case SIGFPE:
        return u"SIGFPE"_qs;
    case SIGABRT:
        return u"SIGABRT"_qs;
    default:
        return u"SIG"_qs + QString::number(signal);
    }
}

QString demangled(const QByteArray &name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name.constData(), nullptr, nullptr, &status);
    const QString result = status == 0 && readable ? QString::fromUtf8(readable) : QString::fromUtf8(name);
    std::free(readable);
    return result;
}

// The kind of computer, as its firmware names it; empty when it does not say.
QString machineModel()
{
    QFile file(u"/sys/class/dmi/id/product_name"_qs);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

qint64 physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

} // namespace

bool CrashReporter::start(const Options &options)
{
    if (g_running.load())
        return true;
    if (!QDir().mkpath(options.folder) || ::chmod(QFile::encodeName(options.folder).constData(), 0700) != 0)
        return false;
    copy(g_folder, sizeof g_folder, QFile::encodeName(QDir(options.folder).absolutePath() + u'/'));
    copy(g_header, sizeof g_header,
        (u"release "_qs + options.release + u"\nenvironment "_qs + options.environment + u'\n').toUtf8());
    g_dying.store(false);
    g_freezeThreshold = options.freezeThreshold;

    // The unwinder loads its library on first use, which a signal handler must not do.
    void *warm[2];
    ::backtrace(warm, 2);

    if (!g_altStack) {
        g_altStack = std::malloc(kAltStackSize);
        stack_t stack {};
        stack.ss_sp = g_altStack;
        stack.ss_size = kAltStackSize;
        ::sigaltstack(&stack, nullptr);
    }
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action
        {
        };
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
    }
    g_previousTerminate = std::set_terminate(onTerminate);

    // The watchdog: the main thread's event loop beats; the watchdog thread samples its stack
    // through a signal when the beats stop. Armed by the first beat, so the time before the
    // event loop runs does not count as a freeze.
    g_sampleSignal = SIGRTMIN + 5;
    struct sigaction sample
    {
    };
    sample.sa_sigaction = onSample;
    sample.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sample.sa_mask);
    ::sigaction(g_sampleSignal, &sample, &g_previousSample);
    g_mainThread = ::pthread_self();
    g_armed.store(false);
    g_beat = new QTimer;
    g_beat->setInterval(kBeatInterval);
    QObject::connect(g_beat, &QTimer::timeout, [] {
        g_lastBeat.store(monotonicNanoseconds());
        g_armed.store(true);
    });
    g_beat->start();
    // Once the event loop has ended nothing beats any more: tearing down is no freeze.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, g_beat, [] { g_armed.store(false); });
    {
        MutexLock lock(g_watchdogMutex);
        g_watchdogStop = false;
    }
    g_watchdog = new std::thread(watch);
    static const bool closesWithTheApplication = [] {
        qAddPostRoutine(CrashReporter::close);
        return true;
    }();
    Q_UNUSED(closesWithTheApplication);

    g_running.store(true);
    return true;
}

bool CrashReporter::isRunning()
{
    return g_running.load();
}

void CrashReporter::close()
{
    if (!g_running.load())
        return;
    {
        MutexLock lock(g_watchdogMutex);
        g_watchdogStop = true;
    }
    g_watchdogWake.notify_all();
    if (g_watchdog) {
        g_watchdog->join();
        delete g_watchdog;
        g_watchdog = nullptr;
    }
    delete g_beat;
    g_beat = nullptr;
    g_armed.store(false);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    ::sigaction(g_sampleSignal, &g_previousSample, nullptr);
    std::set_terminate(g_previousTerminate);
    g_running.store(false);
}

QString CrashReporter::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tavro/CrashReports"_qs;
}

QStringList CrashReporter::pendingReports(const QString &folder)
{
    QStringList paths;
    const QFileInfoList files
        = QDir(folder).entryInfoList({ u"*.report"_qs }, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

void CrashReporter::deletePending(const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList({ u"*.report"_qs, u"*.tmp"_qs }, QDir::Files);
    for (const QFileInfo &file : files)
        QFile::remove(file.absoluteFilePath());
}

void CrashReporter::prune(const QString &folder, const QDateTime &now)
{
    const QDateTime oldest = now.addDays(-maxAgeDays);
    // Newest first; a half-written file of a process killed while writing counts like a report.
    QFileInfoList files = QDir(folder).entryInfoList({ u"*.report"_qs, u"*.tmp"_qs }, QDir::Files, QDir::Time);
    int kept = 0;
    for (const QFileInfo &file : files) {
        const bool finished = file.suffix() == u"report"_qs;
        if (file.lastModified() < oldest || !finished || kept >= maxReports)
            QFile::remove(file.absoluteFilePath());
        else
            ++kept;
    }
}

std::optional<QJsonObject> CrashReporter::event(const QByteArray &report, const QString &home)
{
    if (!report.startsWith(kMagic))
        return std::nullopt;
    const QList<QByteArray> lines = report.split('\n');
    QMap<QByteArray, QByteArray> fields;
    QList<quint64> frames;
    qsizetype mapsAt = lines.size();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line == "maps") {
            mapsAt = i + 1;
            break;
        }
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        if (key == "frame")
            frames.append(value.toULongLong(nullptr, 16));
        else
            fields.insert(key, value);
    }
    const QByteArray kind = fields.value("kind");
    if (kind != "signal" && kind != "exception" && kind != "freeze")
        return std::nullopt;
    const QList<Mapping> mappings = parseMaps(lines.mid(mapsAt));

    // The modules the frames fall in, each with the span of all its mappings.
    std::map<QString, std::pair<quint64, quint64>> images;
    for (const Mapping &mapping : mappings) {
        auto found = images.find(mapping.path);
        if (found == images.end())
            images.emplace(mapping.path, std::pair { mapping.start, mapping.end });
        else
            found->second
                = { std::min(found->second.first, mapping.start), std::max(found->second.second, mapping.end) };
    }
    QJsonArray stack;
    QSet<QString> used;
    // Oldest call first.
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        QJsonObject frame { { u"instruction_addr"_qs, hexAddress(*it) } };
        for (const Mapping &mapping : mappings) {
            if (mapping.executable && *it >= mapping.start && *it < mapping.end) {
                frame.insert(u"package"_qs, shownPath(mapping.path, home));
                used.insert(mapping.path);
                break;
            }
        }
        stack.append(frame);
    }
    QJsonArray modules;
    for (const auto &[path, span] : images) {
        if (!used.contains(path))
            continue;
        modules.append(QJsonObject { { u"type"_qs, u"elf"_qs }, { u"code_file"_qs, shownPath(path, home) },
            { u"image_addr"_qs, hexAddress(span.first) }, { u"image_size"_qs, qint64(span.second - span.first) } });
    }

    const int signal = fields.value("signal").toInt();
    QString type;
    QString mechanism;
    QString level = u"fatal"_qs;
    if (kind == "signal") {
        type = signalName(signal);
        mechanism = u"signalhandler"_qs;
    } else if (kind == "exception") {
        type = demangled(fields.value("exception"));
        mechanism = u"terminate"_qs;
    } else {
        type = u"AppHang"_qs;
        mechanism = u"watchdog"_qs;
        level = u"error"_qs;
    }
    QJsonObject mechanismObject { { u"type"_qs, mechanism }, { u"handled"_qs, false } };
    if (kind != "freeze") {
        mechanismObject.insert(u"meta"_qs,
            QJsonObject { { u"signal"_qs,
                QJsonObject { { u"number"_qs, signal }, { u"code"_qs, fields.value("code").toInt() },
                    { u"name"_qs, signalName(signal) } } } });
        mechanismObject.insert(
            u"data"_qs, QJsonObject { { u"relevant_address"_qs, QString::fromLatin1(fields.value("address")) } });
    }

    const QString os = QSysInfo::productType();
    return QJsonObject {
        { u"event_id"_qs, QUuid::createUuid().toString(QUuid::Id128) },
        { u"timestamp"_qs, fields.value("time").toLongLong() },
        { u"platform"_qs, u"native"_qs },
        { u"level"_qs, level },
        { u"release"_qs, QString::fromUtf8(fields.value("release")) },
        { u"environment"_qs, QString::fromUtf8(fields.value("environment")) },
        { u"contexts"_qs,
            QJsonObject {
                { u"os"_qs,
                    QJsonObject { { u"name"_qs, os }, { u"version"_qs, QSysInfo::productVersion() },
                        { u"kernel_version"_qs, QSysInfo::kernelVersion() } } },
                { u"device"_qs,
                    QJsonObject { { u"arch"_qs, QSysInfo::currentCpuArchitecture() },
                        { u"memory_size"_qs, physicalMemory() }, { u"model"_qs, machineModel() } } },
            } },
        { u"exception"_qs,
            QJsonObject { { u"values"_qs,
                QJsonArray { QJsonObject { { u"type"_qs, type }, { u"mechanism"_qs, mechanismObject },
                    { u"stacktrace"_qs, QJsonObject { { u"frames"_qs, stack } } } } } } } },
        { u"debug_meta"_qs, QJsonObject { { u"images"_qs, modules } } },
        { u"tags"_qs,
            QJsonObject { { u"level"_qs, level }, { u"mechanism"_qs, mechanism }, { u"handled"_qs, u"no"_qs } } },
    };
}
