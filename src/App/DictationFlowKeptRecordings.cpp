#include "App/DictationFlow.h"

#include "App/AppState.h"
#include "App/Dictation.h"
#include "Foundation/Logger.h"
#include "Foundation/PrivateFiles.h"
#include "Platform/WavFile.h"
#include "Services/Transcription/AudioEncoding.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/Transcription/TranscriptionRouter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString DictationFlow::keptRecordingMessage
    = u"Tavro quit before your last dictation was written. It's now in History."_qs;

namespace {

// The whole of `data` into the file `fd`; false when any of it could not be written.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t done = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

} // namespace

// --- At the end of a quit's wait: nothing under way is lost to the bound ---

bool DictationFlow::keepWords(const std::shared_ptr<Dictation> &dictation)
{
    if (dictation->saved)
        return true;
    // Still in its tail: what it recorded is all there is.
    if (!dictation->recording && m_capturing == dictation)
        endRecording(dictation);
    const double duration
        = dictation->duration > 0 || !dictation->recording ? dictation->duration : dictation->recording->duration;
    if (dictation->bestText) {
        saveSession(*dictation->bestText, duration, *dictation);
        qCWarning(Logger::app, "%s", savedAtQuitLog);
        return true;
    }
    dictation->keptRecording = keepRecording(*dictation);
    if (dictation->keptRecording) {
        qCWarning(Logger::app, "%s", keptAtQuitLog);
        return true;
    }
    // Nowhere to keep the recording: what its live recognition heard so far is better than nothing.
    if (const std::optional<CompositionResponse> heard = plainText(dictation->partialText)) {
        saveSession(*heard, duration, *dictation);
        qCWarning(Logger::app, "%s", savedAtQuitLog);
        return true;
    }
    return false;
}

std::optional<QString> DictationFlow::keepRecording(const Dictation &dictation)
{
    if (m_keptFolder.isEmpty() || !dictation.recording || !dictation.format || dictation.recording->data.isEmpty())
        return std::nullopt;
    const AudioFormat format = *dictation.format;
    if (format.channelCount < 1 || !(format.sampleRate > 0))
        return std::nullopt;
    // The folder is checked again: one replaced by a link since the launch is not written through.
    QString error;
    if (!PrivateFiles::makePrivateFolder(m_keptFolder, &error)) {
        qCCritical(Logger::persistence, "Could not keep the recording: %s", qUtf8Printable(error));
        return std::nullopt;
    }
    const QByteArray &floats = dictation.recording->data;
    const qsizetype samples = floats.size() / qsizetype(sizeof(float));
    QByteArray wav = AudioEncoding::header(
        samples * qsizetype(sizeof(qint16)), quint32(format.sampleRate), quint16(format.channelCount));
    wav.reserve(wav.size() + samples * qsizetype(sizeof(qint16)));
    for (qsizetype i = 0; i < samples; ++i) {
        float sample;
        std::memcpy(&sample, floats.constData() + i * qsizetype(sizeof(float)), sizeof sample);
        const qint16 value = qToLittleEndian(AudioEncoding::toInt16(sample));
        wav.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    const QString path
        = QDir(m_keptFolder)
              .filePath(QString::fromLatin1(keptRecordingPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)
                  + QString::fromLatin1(keptRecordingSuffix));
    // For the user alone from its creation, and never written through a link.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        qCCritical(Logger::persistence, "Could not keep the recording: %s", std::strerror(errno));
        return std::nullopt;
    }
    const bool written = writeAll(fd, wav) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        qCCritical(Logger::persistence, "Could not keep the recording: %s", std::strerror(errno));
        ::unlink(QFile::encodeName(path).constData());
        return std::nullopt;
    }
    return path;
}

// --- At the next launch: the kept recordings are written into the history ---

void DictationFlow::takeUpKeptRecordings(const QString &folder)
{
    // A second start-up of the same run finds the recordings already being written.
    if (folder == m_keptFolder)
        return;
    m_keptFolder = folder;
    const QString pattern = QString::fromLatin1(keptRecordingPrefix) + u'*' + QString::fromLatin1(keptRecordingSuffix);
    QStringList paths;
    const QFileInfoList files = QDir(folder).entryInfoList(
        { pattern }, QDir::Files | QDir::System | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files) {
        // Only the program's own files: a link planted under such a name is left alone.
        if (!PrivateFiles::isLink(file.absoluteFilePath()))
            paths.append(file.absoluteFilePath());
    }
    if (!paths.isEmpty())
        writeKeptRecordings(this, std::move(paths));
}

QCoro::Task<> DictationFlow::writeKeptRecordings(QPointer<DictationFlow> self, QStringList paths)
{
    for (const QString &path : std::as_const(paths)) {
        if (!self)
            co_return;
        const std::optional<WavAudio> audio = WavFile::read(path);
        if (!audio || audio->samples.isEmpty()) {
            // Never deleted: a damaged file is moved aside.
            qCCritical(Logger::persistence, "A kept recording could not be read; it is moved aside");
            PrivateFiles::moveAside(path, QDateTime::currentSecsSinceEpoch());
            continue;
        }
        AppState &state = self->m_state;
        // Recognised on this computer: the account it was recorded for may not be the one
        // signed in now.
        const std::shared_ptr<TranscriptionProvider> transcriber = state.m_transcriptionService;
        auto *router = dynamic_cast<TranscriptionRouter *>(transcriber.get());
        CapturedRecording recording { audio->samples, audio->format, nullptr };
        const QStringList terms = state.m_dictionaryTerms;
        QString recognised;
        bool keep = false;
        try {
            QCoro::Task<TranscriptionResult> transcription = router
                ? router->transcribeOnDevice(std::move(recording), terms)
                : transcriber->transcribeRecording(std::move(recording), terms);
            const TranscriptionResult result = co_await std::move(transcription);
            recognised = result.text;
        } catch (const std::exception &error) {
            // Heard nothing: there is nothing to write. Any other failure (no recogniser now) is
            // tried again at the next launch.
            keep = !SpeechTranscriptionService::isNoSpeech(error);
            qCCritical(Logger::app, "A kept recording could not be recognised: %s", error.what());
        } catch (...) {
            keep = true;
        }
        if (!self)
            co_return;
        if (keep)
            continue;
        if (const std::optional<CompositionResponse> text = self->plainText(recognised)) {
            Dictation dictation;
            // The file was written as the quit ended, moments after the words were said.
            dictation.spokenAt = QFileInfo(path).lastModified();
            self->saveSession(*text, audio->duration(), dictation);
            qCInfo(Logger::app, "%s", keptRecordingWrittenLog);
            state.showNotice(keptRecordingMessage);
        }
        QFile::remove(path);
    }
}
