#include "Platform/WavFile.h"
#include "Services/Transcription/AudioEncoding.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// A stereo 16-bit recording of `frames` frames, with a chunk of the program's own before its
// samples.
QByteArray recording(qsizetype frames, const QByteArray &ownChunk)
{
    const QByteArray standard = AudioEncoding::header(frames * 4, 44100, 2);
    QByteArray wav = standard.first(36);
    wav.append("tacc", 4);
    const quint32 length = qToLittleEndian(quint32(ownChunk.size()));
    wav.append(reinterpret_cast<const char *>(&length), sizeof length);
    wav.append(ownChunk);
    if (ownChunk.size() & 1)
        wav.append('\0');
    wav.append(standard.sliced(36));
    for (qsizetype i = 0; i < frames * 2; ++i) {
        const qint16 sample = qToLittleEndian(qint16((i * 37) % 20000 - 10000));
        wav.append(reinterpret_cast<const char *>(&sample), sizeof sample);
    }
    return wav;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A WAV file read a piece at a time gives what reading it whole gives, and only a regular file of
// its own name is read at all.
class TestWavFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesMakeTheWhole();
    void onlyARegularFileIsRead_data();
    void onlyARegularFileIsRead();
};

void TestWavFile::piecesMakeTheWhole()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"recording.wav"_qs);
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
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"link") {
        const QString target = folder.filePath(u"elsewhere.wav"_qs);
        QVERIFY(write(target, recording(100, {})));
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"damaged") {
        QVERIFY(write(path, "RIFF, and then nothing of a recording"));
    }
    bool isRegular = !regular;
    QVERIFY(!WavFileReader::open(path, &isRegular));
    QCOMPARE(isRegular, regular);
}

QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_WavFile.moc"
