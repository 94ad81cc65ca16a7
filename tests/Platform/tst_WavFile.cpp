/*
 * Checks the reading and writing of WAV recordings against bytes put together here, so that the
 * code under test is not its own reference. One helper lays out a 16-bit stereo recording, another
 * patches fields of its header, and a third turns its samples into the floats from which the
 * writer must produce the same bytes again. Reading tests put such bytes on disk and open them
 * with WavFileReader; writing tests call WavFile::write and then look at the file and its folder.
 * Failure cases list the folders before the write and expect the same listing after it.
 */
#include "Platform/WavFile.h"
#include "support/FileModesApply.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace {

// Takes 64 bits so that callers can pass container sizes as they are. Only the low 32 bits are
// stored.
void appendLittleEndian32(QByteArray &wav, qint64 value)
{
    const quint32 little = qToLittleEndian(quint32(value));
    wav.append(reinterpret_cast<const char *>(&little), sizeof little);
}

// A stereo 16-bit recording at 44.1 kHz of `frames` frames, with a chunk of the program's own
// before its samples, put together byte by byte.
QByteArray recording(qsizetype frames, const QByteArray &ownChunk)
{
    // RIFF (its size set below), then the format: PCM, 2 channels, 44,100 Hz, 176,400 bytes a
    // second, 4 bytes a frame, 16 bits.
    QByteArray wav
        = QByteArray::fromHex("52494646 00000000 57415645666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000");
    wav.append("tacc", 4);
    // The size counts the content alone. A 15-byte chunk is recorded as 15 although the padding
    // byte makes it take up 16, because RIFF chunks start at even offsets.
    appendLittleEndian32(wav, ownChunk.size());
    wav.append(ownChunk);
    if (ownChunk.size() & 1)
        wav.append('\0');
    wav.append("data", 4);
    appendLittleEndian32(wav, frames * 4);
    // Two samples a frame, rising by 37 and wrapping within -10000 to 9999: i = 0 gives -10000 and
    // i = 1 gives -9963. Neighbours differ, so swapped channels or a piece read from the wrong
    // offset show in a comparison.
    for (qsizetype i = 0; i < frames * 2; ++i) {
        const qint16 sample = qToLittleEndian(qint16((i * 37) % 20000 - 10000));
        wav.append(reinterpret_cast<const char *>(&sample), sizeof sample);
    }
    // The RIFF chunk holds the program's own chunk too.
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    return wav;
}

// Replaces what stood at the path and counts a short write as a failure. The file is closed on
// return, so callers can open the path at once.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty one, so callers compare with
// bytes that are not empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The samples of a recording (16-bit, whole frames) as the floats a capture gives.
QByteArray floatsOf(const QByteArray &wav)
{
    // The search starts behind the 36 bytes of RIFF header and format chunk, and the 8 skips the
    // tag and the size. With a 15-byte chunk before it the tag is at 60 and the samples start at
    // 68. The first match is taken, so that chunk must not contain the word "data".
    const qsizetype start = wav.indexOf("data", 36) + 8;
    QByteArray floats;
    for (qsizetype at = start; at + 2 <= wav.size(); at += 2) {
        // Dividing by a power of two is exact for a 16-bit value in a float: -10000 becomes
        // -0.30517578125, and scaling it back gives -10000 without rounding.
        const float sample = float(qFromLittleEndian<qint16>(wav.constData() + at)) / 32768.0f;
        floats.append(reinterpret_cast<const char *>(&sample), sizeof sample);
    }
    return floats;
}

// A folder on a small vfat file system of its own, which has no hard links: an image made with
// mkfs.vfat and mounted through FUSE (fusefat). Unmounted when it goes.
class VfatFolder
{
public:
    // Stops at the first step that fails and leaves the reason in problem(). The order matters:
    // the folder to mount on and the formatted image must both exist before fusefat runs.
    bool mount()
    {
        const QString image = m_root.filePath(u"fat.img"_qs);
        m_path = m_root.filePath(u"mounted"_qs);
        if (!QDir().mkpath(m_path))
            return fail(u"no folder to mount on"_qs);
        // With -C the image file is created as well as formatted. The size is in blocks of 1024
        // bytes, so 8192 makes 8 MiB.
        if (!run(u"mkfs.vfat"_qs, { u"-C"_qs, image, u"8192"_qs }))
            return false;
        if (!run(u"fusefat"_qs, { u"-o"_qs, u"rw+"_qs, image, m_path }))
            return false;
        // Set before the mount is confirmed, so that the destructor tries to unmount even when the
        // check below fails.
        m_mounted = true;
        // An exit code of 0 from fusefat is not enough: the folder must also appear among the
        // mounts the kernel lists for this process.
        QFile mounts(u"/proc/self/mountinfo"_qs);
        if (!mounts.open(QIODevice::ReadOnly) || !mounts.readAll().contains(QFile::encodeName(m_path)))
            return fail(u"fusefat did not mount the image"_qs);
        return true;
    }
    // The body runs before m_root is destroyed, so the file system is unmounted before the folder
    // holding its image and mount point is removed. Files open on it must be closed by then, or
    // the unmount finds it busy.
    ~VfatFolder()
    {
        if (m_mounted)
            QProcess::execute(u"umount"_qs, { m_path });
    }
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }

private:
    bool fail(const QString &problem)
    {
        m_problem = problem;
        return false;
    }
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // The wait is false both for a program that could not be started and for one still running
        // after 30 seconds. The channels are merged, so the message carries whatever was printed
        // to either of them.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return fail(program + u": "_qs + process.errorString() + u' ' + QString::fromLocal8Bit(process.readAll()));
        return true;
    }

    QTemporaryDir m_root;
    QString m_path;
    QString m_problem;
    bool m_mounted = false;
};

// Everything in `folder`, hidden files included.
QStringList entries(const QString &folder)
{
    // QDir::System makes dangling links and FIFOs show up. The order by name lets two listings be
    // compared directly, and a folder that does not exist lists as empty.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// `wav` with the fields of its header that `changes` names set to their values ("riff", "fmt",
// "encoding", "channels", "rate", "block", "bits", "tacc" and "data" for the sizes of chunks,
// "data" found after the chunks before it), or added to them (a name ending in "+"); "cut" takes
// that many bytes off the end.
QByteArray changed(QByteArray wav, const QVariantMap &changes)
{
    // Located before any field changes. The other offsets are fixed by the layout recording()
    // produces; the one for "tacc" holds because that chunk directly follows the format chunk.
    const qsizetype dataSize = wav.indexOf("data", 36) + 4;
    const QMap<QString, std::pair<qsizetype, int>> fields { { u"riff"_qs, { 4, 4 } }, { u"fmt"_qs, { 16, 4 } },
        { u"encoding"_qs, { 20, 2 } }, { u"channels"_qs, { 22, 2 } }, { u"rate"_qs, { 24, 4 } },
        { u"block"_qs, { 32, 2 } }, { u"bits"_qs, { 34, 2 } }, { u"tacc"_qs, { 40, 4 } },
        { u"data"_qs, { dataSize, 4 } } };
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        QString name = change.key();
        // Only the end goes. The sizes in the header stay, so they then promise more than the file
        // holds.
        if (name == u"cut") {
            wav.chop(change.value().toLongLong());
            continue;
        }
        const bool added = name.endsWith(u'+');
        if (added)
            name.chop(1);
        // The name must be in the map: an unknown one gives offset 0 and width 0, and the 32-bit
        // branch would then write over the RIFF tag.
        const auto [at, width] = fields.value(name);
        char *field = wav.data() + at;
        const qint64 was
            = width == 2 ? qint64(qFromLittleEndian<quint16>(field)) : qint64(qFromLittleEndian<quint32>(field));
        // With 100 frames the data size is 400, so "data+" with -4 stores 396. Working in 64 bits
        // keeps 0xFFFFFFFF from turning negative on the way.
        const qint64 value = added ? was + change.value().toLongLong() : change.value().toLongLong();
        if (width == 2)
            qToLittleEndian(quint16(value), field);
        else
            qToLittleEndian(quint32(value), field);
    }
    return wav;
}

} // namespace

// A WAV file read a piece at a time gives what reading it whole gives, only a regular file of its
// own name is read at all, and a header no recording could have is no WAV file. A recording is
// written whole, for the user alone, before it takes its name.
class TestWavFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesMakeTheWhole();
    void onlyARegularFileIsRead_data();
    void onlyARegularFileIsRead();
    void impossibleHeaderIsNoRecording_data();
    void impossibleHeaderIsNoRecording();
    void recordingIsWrittenWholeForTheUserAlone_data();
    void recordingIsWrittenWholeForTheUserAlone();
    void writeThatCannotBeDoneLeavesNothing_data();
    void writeThatCannotBeDoneLeavesNothing();
    void headerBytes_data();
    void headerBytes();
    void samplesAreRoundedAndClipped_data();
    void samplesAreRoundedAndClipped();
};

void TestWavFile::piecesMakeTheWhole()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"recording.wav"_qs);
    // 10007 is no multiple of 1000, so some piece has to be shorter than asked for. The 15-byte
    // chunk brings a padding byte that must be stepped over to reach the samples.
    const QByteArray wav = recording(10007, "amy@example.com");
    QVERIFY(write(path, wav));

    std::unique_ptr<WavFileReader> reader = WavFileReader::open(path);
    QVERIFY(reader);
    QCOMPARE(reader->format(), (AudioFormat { 44100, 2 }));
    QCOMPARE(reader->frameCount(), 10007);
    QCOMPARE(reader->chunk("tacc"), std::optional<QByteArray>("amy@example.com"));
    QCOMPARE(reader->chunk("none"), std::nullopt);
    QByteArray pieces;
    for (;;) {
        // No value means a failed read and an empty piece means the end, so the loop must tell the
        // two apart.
        const std::optional<QByteArray> piece = reader->read(1000);
        QVERIFY(piece);
        QVERIFY(piece->size() <= 1000 * 2 * qsizetype(sizeof(float)));
        if (piece->isEmpty())
            break;
        pieces += *piece;
    }
    const std::optional<WavAudio> whole = WavFile::parse(wav);
    QVERIFY(whole);
    QCOMPARE(whole->format, reader->format());
    QCOMPARE(pieces, whole->samples);
}

void TestWavFile::onlyARegularFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("regular");
    QTest::newRow("a FIFO: not opened, and not waited on") << u"fifo"_qs << false;
    QTest::newRow("a link to a recording") << u"link"_qs << false;
    QTest::newRow("no file") << u"none"_qs << false;
    QTest::newRow("a regular file that is no recording") << u"damaged"_qs << true;
}

void TestWavFile::onlyARegularFileIsRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, regular);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"kept.wav"_qs);
    if (kind == u"fifo") {
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
        // a reader that simply opened the path would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"link") {
        const QString target = folder.filePath(u"elsewhere.wav"_qs);
        QVERIFY(write(target, recording(100, {})));
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"damaged") {
        QVERIFY(write(path, "RIFF, and then nothing of a recording"));
    }
    // Starts as the opposite of what is expected, so the comparison passes only if open() sets it.
    bool isRegular = !regular;
    QVERIFY(!WavFileReader::open(path, &isRegular));
    QCOMPARE(isRegular, regular);
}

void TestWavFile::impossibleHeaderIsNoRecording_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<bool>("readable");
    QTest::newRow("a rate of 4 GHz") << QVariantMap { { u"rate"_qs, 4000000000LL } } << false;
    QTest::newRow("a rate of 1 Hz") << QVariantMap { { u"rate"_qs, 1 } } << false;
    QTest::newRow("a rate just under 1,000 Hz") << QVariantMap { { u"rate"_qs, 999 } } << false;
    // Both limits are inclusive. The bytes-per-second field keeps its 176,400 in these rows, so a
    // rate that disagrees with it is expected to be readable.
    QTest::newRow("a rate of 1,000 Hz") << QVariantMap { { u"rate"_qs, 1000 } } << true;
    QTest::newRow("a rate of 384,000 Hz") << QVariantMap { { u"rate"_qs, 384000 } } << true;
    QTest::newRow("a rate just over 384,000 Hz") << QVariantMap { { u"rate"_qs, 384001 } } << false;
    QTest::newRow("no channels") << QVariantMap { { u"channels"_qs, 0 }, { u"block"_qs, 0 } } << false;
    // The 400 bytes of samples make 6 whole frames of 64 bytes with 16 left over, and the file
    // still counts as readable.
    QTest::newRow("32 channels") << QVariantMap { { u"channels"_qs, 32 }, { u"block"_qs, 64 } } << true;
    QTest::newRow("33 channels") << QVariantMap { { u"channels"_qs, 33 }, { u"block"_qs, 66 } } << false;
    // 65,535 channels of 2 bytes need 131,070 bytes a frame, which wraps to 65,534 in 16 bits. The
    // block size thus agrees with a product cut to 16 bits, and the channel count itself has to be
    // refused.
    QTest::newRow("65,535 channels") << QVariantMap { { u"channels"_qs, 65535 }, { u"block"_qs, 65534 } } << false;
    QTest::newRow("frames smaller than their channels' samples") << QVariantMap { { u"block"_qs, 2 } } << false;
    QTest::newRow("frames larger than their channels' samples") << QVariantMap { { u"block"_qs, 8 } } << false;
    QTest::newRow("8-bit samples in frames of 16-bit ones") << QVariantMap { { u"bits"_qs, 8 } } << false;
    QTest::newRow("an encoding read nowhere") << QVariantMap { { u"encoding"_qs, 2 } } << false;
    // The fields take 16 bytes; 14 would end the chunk just before the bits per sample.
    QTest::newRow("a format chunk too short for its fields") << QVariantMap { { u"fmt"_qs, 14 } } << false;
    QTest::newRow("a format chunk past the end of the file") << QVariantMap { { u"fmt"_qs, 0xFFFFFFFFLL } } << false;
    QTest::newRow("a chunk before the samples past the end of the file")
        << QVariantMap { { u"tacc"_qs, 0xFFFFFFFFLL } } << false;
    // The whole file is 468 bytes, so 48 remain: the end falls 4 bytes into the content of "tacc",
    // which starts at 44.
    QTest::newRow("a file cut short in a chunk before its samples") << QVariantMap { { u"cut"_qs, 420 } } << false;
    QTest::newRow("a file cut short in its samples") << QVariantMap { { u"cut"_qs, 2 } } << false;
    QTest::newRow("samples past the end of the file") << QVariantMap { { u"data+"_qs, 4 } } << false;
    QTest::newRow("samples of 4 GiB, as a stream's writer leaves them")
        << QVariantMap { { u"data"_qs, 0xFFFFFFFFLL } } << false;
    QTest::newRow("no samples") << QVariantMap { { u"data"_qs, 0 } } << true;
    QTest::newRow("fewer samples than the file holds") << QVariantMap { { u"data+"_qs, -4 } } << true;
    // For 468 bytes the right RIFF size is 460. A size of 462 is refused and 461 is let through,
    // while 456 would end 4 bytes before the last sample does.
    QTest::newRow("a RIFF size past the end of the file") << QVariantMap { { u"riff+"_qs, 2 } } << false;
    QTest::newRow("a RIFF size that counts a padding byte the file lacks")
        << QVariantMap { { u"riff+"_qs, 1 } } << true;
    QTest::newRow("a RIFF size that does not hold its samples") << QVariantMap { { u"riff+"_qs, -4 } } << false;
    QTest::newRow("a RIFF size of nothing") << QVariantMap { { u"riff"_qs, 0 } } << false;
    QTest::newRow("a RIFF size of 4 GiB") << QVariantMap { { u"riff"_qs, 0xFFFFFFFFLL } } << false;
}

void TestWavFile::impossibleHeaderIsNoRecording()
{
    QFETCH(QVariantMap, changes);
    QFETCH(bool, readable);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"kept.wav"_qs);
    const QByteArray wav = changed(recording(100, "amy@example.com"), changes);
    QVERIFY(write(path, wav));

    // Starts false, so open() has to report a regular file even when it refuses the header.
    bool regular = false;
    const std::unique_ptr<WavFileReader> reader = WavFileReader::open(path, &regular);
    QVERIFY(regular);
    QCOMPARE(bool(reader), readable);
    // The reader of files and the parser of bytes in memory must agree on each header.
    QCOMPARE(WavFile::parse(wav).has_value(), readable);
    if (reader)
        QCOMPARE(reader->chunk("tacc"), std::optional<QByteArray>("amy@example.com"));
}

void TestWavFile::recordingIsWrittenWholeForTheUserAlone_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<bool>("onVfat");
    QTest::newRow("an account of odd length, padded") << QByteArray("amy@example.com") << false;
    QTest::newRow("an account of even length") << QByteArray("al@example.com") << false;
    // A chunk without content is still written and must read back as present and empty, not as
    // missing.
    QTest::newRow("nobody signed in: the chunk empty") << QByteArray() << false;
    QTest::newRow("a data folder on vfat, without hard links") << QByteArray("amy@example.com") << true;
}

void TestWavFile::recordingIsWrittenWholeForTheUserAlone()
{
    QFETCH(QByteArray, account);
    QFETCH(bool, onVfat);
    QTemporaryDir temporary;
    // Declared before the reader below, and so destroyed after it: whatever the reader holds open
    // is released before the file system is unmounted.
    std::optional<VfatFolder> vfat;
    if (onVfat) {
        vfat.emplace();
        QVERIFY2(vfat->mount(), qPrintable(vfat->problem()));
    }
    const QString folderPath = onVfat ? vfat->path() : temporary.path();
    const QString path = folderPath + u"/kept.wav"_qs;
    // More samples than are converted at a time.
    const QByteArray expected = recording(40000, account);
    // Private whatever the umask lets through.
    const mode_t mask = ::umask(0);
    QString error;
    // The floats come from the expected bytes, so a correct writer reproduces them exactly, header
    // and padding included. The umask belongs to the whole process and is put back before a check
    // can leave the function.
    const bool written = WavFile::write(path, { 44100, 2 }, { { "tacc", account } }, floatsOf(expected), &error);
    ::umask(mask);
    QVERIFY2(written, qPrintable(error));

    // The format of every kept recording, earlier ones included.
    QCOMPARE(contents(path), expected);
    struct stat status
    {
    };
    // lstat does not follow links, so a link left under that name would fail the next check.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
    QVERIFY(S_ISREG(status.st_mode));
    // vfat keeps no modes of its own.
    if (!onVfat)
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
    // The recording must be alone in the folder, with no temporary file left beside it, hidden or
    // not.
    QCOMPARE(entries(folderPath), QStringList { u"kept.wav"_qs });
    std::unique_ptr<WavFileReader> reader = WavFileReader::open(path);
    QVERIFY(reader);
    QCOMPARE(reader->chunk("tacc"), std::optional<QByteArray>(account));
}

void TestWavFile::writeThatCannotBeDoneLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    // Empty when any message will do. Otherwise the error must equal the system's text exactly.
    QTest::addColumn<QString>("reason"); // the reason given, when it is the system's
    QTest::newRow("a file of that name: kept as it is") << u"file"_qs << QString::fromLocal8Bit(std::strerror(EEXIST));
    QTest::newRow("a file of that name on vfat, without hard links: kept as it is")
        << u"file on vfat"_qs << QString::fromLocal8Bit(std::strerror(EEXIST));
    QTest::newRow("a link of that name: neither followed nor replaced")
        << u"link"_qs << QString::fromLocal8Bit(std::strerror(EEXIST));
    QTest::newRow("a dangling link of that name: its target not made")
        << u"dangling"_qs << QString::fromLocal8Bit(std::strerror(EEXIST));
    QTest::newRow("a folder that is a link: not written through") << u"linked folder"_qs << QString();
    QTest::newRow("no folder") << u"no folder"_qs << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("a folder the user may not write in")
        << u"read-only folder"_qs << QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("no room for the samples") << u"full"_qs << QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("a format no recording has") << u"format"_qs << QString();
}

void TestWavFile::writeThatCannotBeDoneLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir root;
    std::optional<VfatFolder> vfat;
    // Only the place differs from the plain "file" case, so after mounting the kind is renamed and
    // the steps below treat both alike.
    if (kind == u"file on vfat") {
        vfat.emplace();
        QVERIFY2(vfat->mount(), qPrintable(vfat->problem()));
        kind = u"file"_qs;
    }
    const QString folder = vfat ? vfat->path() + u"/data"_qs : root.filePath(u"data"_qs);
    const QString elsewhere = root.filePath(u"elsewhere"_qs);
    QVERIFY(QDir().mkpath(elsewhere));
    if (kind == u"linked folder")
        QVERIFY(QFile::link(elsewhere, folder));
    else if (kind != u"no folder")
        QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/kept.wav"_qs;
    const QString target = elsewhere + u"/target.wav"_qs;
    if (kind == u"file" || kind == u"link")
        QVERIFY(write(kind == u"file" ? path : target, "the user's"));
    // For "dangling" the target is never created, so a write that followed the link would show as
    // a new file in the other folder.
    if (kind == u"link" || kind == u"dangling")
        QVERIFY(QFile::link(target, path));
    if (kind == u"read-only folder")
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Taken once the setup is complete, so that any later difference comes from the write.
    const QStringList before = entries(folder);
    const QStringList beforeElsewhere = entries(elsewhere);

    const QByteArray samples = floatsOf(recording(40000, {}));
    // A rate of 4e9 is far above the 384,000 Hz that the header tests allow.
    const AudioFormat format = kind == u"format" ? AudioFormat { 4e9, 2 } : AudioFormat { 44100, 2 };
    std::optional<FileSizeLimit> full;
    if (kind == u"full") {
        // Room for the header only.
        full.emplace(1000);
        QVERIFY(full->applies());
    }
    std::optional<FileModesApply> modes;
    if (kind == u"read-only folder")
        modes.emplace();
    QString error;
    const bool written = WavFile::write(path, format, { { "tacc", "amy@example.com" } }, samples, &error);
    // Both guards end right after the write, before the checks below read files and list folders.
    full.reset();
    modes.reset();

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(error, reason);
    QCOMPARE(entries(folder), before);
    QCOMPARE(entries(elsewhere), beforeElsewhere);
    if (kind == u"file")
        QCOMPARE(contents(path), QByteArray("the user's"));
    // The link must still point where it did, and the file behind it must keep its content.
    if (kind == u"link") {
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(contents(target), QByteArray("the user's"));
    }
}

void TestWavFile::headerBytes_data()
{
    QTest::addColumn<AudioFormat>("format");
    QTest::addColumn<qint64>("dataSize");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("16 kHz mono, no samples")
        << AudioFormat { 16000, 1 } << qint64(0) << QByteArray()
        << QByteArray::fromHex(
               "52494646 24000000 57415645666d7420 10000000 0100 0100 803e0000 007d0000 0200 1000 64617461 00000000");
    // 480 seconds of 16,000 samples at 2 bytes are 15,360,000 bytes, 0xEA6000, stored low byte
    // first as 00 60 ea 00. The RIFF size adds the 36 header bytes that follow it, giving
    // 0xEA6024.
    QTest::newRow("a 480-second piece to transcribe")
        << AudioFormat { 16000, 1 } << qint64(15360000) << QByteArray()
        << QByteArray::fromHex(
               "52494646 2460ea00 57415645666d7420 10000000 0100 0100 803e0000 007d0000 0200 1000 64617461 0060ea00");
    QTest::newRow("44.1 kHz stereo")
        << AudioFormat { 44100, 2 } << qint64(8) << QByteArray()
        << QByteArray::fromHex(
               "52494646 2c000000 57415645666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000 64617461 08000000");
    // The RIFF size is 52: 36 bytes of header, 12 for the chunk (8 of tag and size, 3 of content,
    // 1 of padding) and 4 of samples. The chunk's own size stays 3.
    QTest::newRow("48 kHz mono with an account of odd length, padded")
        << AudioFormat { 48000, 1 } << qint64(4) << QByteArray("amy")
        << QByteArray::fromHex("52494646 34000000 57415645666d7420 10000000 0100 0100 80bb0000 00770100 0200 1000 "
                               "74616363 03000000 616d7900 64617461 04000000");
}

// The header every kept recording and every piece sent to be transcribed starts with.
void TestWavFile::headerBytes()
{
    QFETCH(AudioFormat, format);
    QFETCH(qint64, dataSize);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, expected);
    QList<std::pair<QByteArray, QByteArray>> chunks;
    // A null array stands for no extra chunk at all, whereas an empty one that is not null would
    // ask for a chunk without content.
    if (!chunk.isNull())
        chunks.append({ "tacc", chunk });
    QCOMPARE(WavFile::pcm16Header(format, dataSize, chunks), std::optional(expected));
}

void TestWavFile::samplesAreRoundedAndClipped_data()
{
    QTest::addColumn<float>("sample");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("silence") << 0.0f << QByteArray::fromHex("0000");
    // In units of 1/32768, 0.5 lies between 0 and 1 and goes to the even 0, while 1.5 in the next
    // row goes to 2.
    QTest::newRow("half a step rounds to even, down") << 0.5f / 32768 << QByteArray::fromHex("0000");
    QTest::newRow("a step and a half rounds to even, up") << 1.5f / 32768 << QByteArray::fromHex("0200");
    QTest::newRow("a negative step") << -1.0f / 32768 << QByteArray::fromHex("ffff");
    // Scaling 1.0 gives 32768, one more than 16 bits can hold, so it is stored as 32767. The
    // negative side reaches -32768 and needs no clipping at -1.0.
    QTest::newRow("full scale up is the largest sample") << 1.0f << QByteArray::fromHex("ff7f");
    QTest::newRow("full scale down") << -1.0f << QByteArray::fromHex("0080");
    QTest::newRow("beyond full scale, clipped") << 3.0f << QByteArray::fromHex("ff7f");
    QTest::newRow("no number is silence") << std::numeric_limits<float>::quiet_NaN() << QByteArray::fromHex("0000");
}

void TestWavFile::samplesAreRoundedAndClipped()
{
    QFETCH(float, sample);
    QFETCH(QByteArray, expected);
    // After what is already there, little-endian.
    QByteArray out("x");
    WavFile::appendPcm16(out, QByteArrayView(reinterpret_cast<const char *>(&sample), sizeof sample));
    QCOMPARE(out, QByteArray("x") + expected);
}

QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_WavFile.moc"
