#include "App/DictationFlow.h"

#include "App/Dictation.h"
#include "App/DictationDisplay.h"
#include "App/DictationFlowContext.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PrivateFiles.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Platform/WavFile.h"
#include "Services/RuleBasedCompositionService.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/TranslationService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString DictationFlow::keptRecordingMessage
    = u"Tavro quit before your last dictation was written. It's now in History."_qs;
const QString DictationFlow::lostRecordingMessage
    = u"Tavro quit before your last dictation was written and couldn't keep it. Please say it again."_qs;
const QString DictationFlow::unreadableRecordingMessage
    = u"Tavro quit before your last dictation was written, and its recording couldn't be read back. "
      u"The file was kept as %1."_qs;
const QString DictationFlow::unreadableRecordingsMessage
    = u"Tavro quit before %1 of your dictations were written, and their recordings couldn't be read back. "
      u"The files were kept in %2."_qs;

namespace {

// The chunk of a kept recording that names the account its words count for: the account's
// normalised e-mail, empty when nobody was signed in. A file without it counts for whoever is
// signed in when it is taken up.
constexpr char kAccountChunk[] = "tacc";
// The chunk that names the application in front at the press (ActiveAppContext's JSON), so that
// the words taken up are the session of that application, composed for it as they would have
// been live. A file without it (kept by an earlier version) has no application.
constexpr char kApplicationChunk[] = "tapp";
// The most a chunk of a kept recording may hold.
constexpr qsizetype kLargestChunk = 4096;
// How much of a recording is read and recognised at a time.
constexpr double kSecondsPerRead = 1.0;

// The id a kept recording's name (or its lost marker's) carries; a fresh one for a file named
// otherwise.
QUuid idOfKept(const QString &path, const char *suffix = DictationFlow::keptRecordingSuffix)
{
    QString name = QFileInfo(path).fileName();
    name.remove(0, qsizetype(std::strlen(DictationFlow::keptRecordingPrefix)));
    name.chop(qsizetype(std::strlen(suffix)));
    const QUuid id = QUuid::fromString(name);
    return id.isNull() ? QUuid::createUuid() : id;
}

QString keptName(const QUuid &id, const char *suffix)
{
    return QString::fromLatin1(DictationFlow::keptRecordingPrefix) + id.toString(QUuid::WithoutBraces)
        + QString::fromLatin1(suffix);
}

} // namespace

// --- At a quit: nothing under way is lost to its end ---

bool DictationFlow::keepWords(const std::shared_ptr<Dictation> &dictation, bool atQuit)
{
    if (keepText(dictation, atQuit))
        return true;
    // Not in the store's file (no text yet, or the store refused it): its recording is kept too.
    // The next launch writes it into the history, unless the history holds it by then. One being
    // written in the background (a dictation given up) is waited for.
    if (!dictation->keptRecording) {
        const auto writing = std::find_if(m_recordingsBeingKept.cbegin(), m_recordingsBeingKept.cend(),
            [&dictation](const RecordingBeingKept &kept) { return kept.dictation == dictation; });
        if (writing != m_recordingsBeingKept.cend()) {
            QFuture<std::optional<QString>> written = writing->written;
            written.waitForFinished();
            dictation->keptRecording = written.result();
        } else if (const std::optional<RecordingToKeep> recording = recordingToKeep(*dictation)) {
            dictation->keptRecording = writeRecording(*recording);
        }
        if (dictation->keptRecording)
            qCWarning(Logger::app, "%s", atQuit ? keptAtQuitLog : keptWhenStuckLog);
    }
    return keepWithoutText(dictation, atQuit);
}

bool DictationFlow::saveKeptText(Dictation &dictation, const CompositionResponse &text, bool atQuit)
{
    const double duration
        = dictation.duration > 0 || !dictation.recording ? dictation.duration : dictation.recording->duration;
    const bool stored = keepInHistory(text, duration, dictation);
    // Saved: in the store's file, or in a history that lives in memory for this run. A save the
    // store refused is not: what it holds waits for a later save that may never come.
    if (dictation.saved && !dictation.saveFailed)
        qCWarning(Logger::app, "%s", atQuit ? savedAtQuitLog : savedWhenStuckLog);
    return stored;
}

bool DictationFlow::keepText(const std::shared_ptr<Dictation> &dictation, bool atQuit)
{
    if (dictation->stored)
        return true;
    // Still in its tail, or its capture still reading up to its end: what it recorded is all
    // there is.
    if (!dictation->recording && dictation->recordingId)
        endRecording(dictation);
    return !dictation->saved && dictation->bestText && saveKeptText(*dictation, *dictation->bestText, atQuit);
}

bool DictationFlow::keepWithoutText(const std::shared_ptr<Dictation> &dictation, bool atQuit)
{
    const auto inHistory = [&] { return dictation->saved && !dictation->saveFailed; };
    if (dictation->keptRecording || inHistory())
        return true;
    // Nowhere to keep the recording: what its live recognition heard so far is better than nothing.
    if (!dictation->saved) {
        if (const std::optional<CompositionResponse> heard = plainText(dictation->partialText)) {
            saveKeptText(*dictation, *heard, atQuit);
            if (inHistory())
                return true;
        }
    }
    // Nothing of it is kept: at a quit, the next launch tells the user, unless the history holds it
    // by then after all (a later save stored what a refused one held).
    if (atQuit)
        noteLost(*dictation);
    return false;
}

std::optional<DictationFlow::RecordingToKeep> DictationFlow::recordingToKeep(const Dictation &dictation) const
{
    if (m_keptFolder.isEmpty() || !dictation.recording || !dictation.format || dictation.recording->data.isEmpty())
        return std::nullopt;
    // The folder is checked again: one replaced by a link since the launch is not written through.
    QString error;
    if (!PrivateFiles::makePrivateFolder(m_keptFolder, &error)) {
        qCCritical(Logger::persistence, "Could not keep the recording: %s", qUtf8Printable(error));
        return std::nullopt;
    }
    QList<std::pair<QByteArray, QByteArray>> chunks { { kAccountChunk,
        dictation.account.value_or(QString()).toUtf8() } };
    if (dictation.appContext) {
        const QByteArray application = QJsonDocument(dictation.appContext->toJson()).toJson(QJsonDocument::Compact);
        if (application.size() <= kLargestChunk)
            chunks.append({ kApplicationChunk, application });
    }
    return RecordingToKeep { QDir(m_keptFolder).filePath(keptName(dictation.id, keptRecordingSuffix)),
        *dictation.format, std::move(chunks), dictation.recording->data };
}

std::optional<QString> DictationFlow::writeRecording(const RecordingToKeep &recording)
{
    // Written whole before it takes its name: a launch taking it up meanwhile never reads a part.
    QString error;
    if (!WavFile::write(recording.path, recording.format, recording.chunks, recording.samples, &error)) {
        qCCritical(Logger::persistence, "Could not keep the recording: %s", qUtf8Printable(error));
        return std::nullopt;
    }
    return recording.path;
}

void DictationFlow::noteLost(const Dictation &dictation)
{
    if (m_keptFolder.isEmpty() || !PrivateFiles::makePrivateFolder(m_keptFolder))
        return;
    // Empty: it needs no room of its own on a disk too full to keep the recording.
    const QString path = QDir(m_keptFolder).filePath(keptName(dictation.id, lostRecordingSuffix));
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
}

void DictationFlow::setAside(const std::shared_ptr<Dictation> &dictation)
{
    dictation->cancelled = true;
    dictation->cancelLive();
    if (dictation->processing)
        dictation->processing->cancel();
    if (dictation->tail)
        dictation->tail->cancel();
    m_queue.removeAll(dictation);
    if (m_dictation == dictation && m_context.display().state().is(DictationState::Kind::processing))
        show(DictationState::idle());
}

// --- At the next launch: the kept recordings are written into the history ---

void DictationFlow::takeUpKeptRecordings(const QString &folder)
{
    // A second start-up of the same run finds the recordings already being written.
    if (folder == m_keptFolder)
        return;
    m_keptFolder = folder;
    const QDir dir(folder);
    const QString prefix = QString::fromLatin1(keptRecordingPrefix);
    // Only the program's own files: a link planted under such a name is left alone, and so is
    // anything but a regular file (a FIFO would hold the launch in its open).
    const auto ownFiles = [&](const char *suffix) {
        QStringList paths;
        const QFileInfoList files = dir.entryInfoList({ prefix + u'*' + QString::fromLatin1(suffix) },
            QDir::Files | QDir::System | QDir::Hidden, QDir::Time | QDir::Reversed);
        for (const QFileInfo &file : files) {
            if (!PrivateFiles::isLink(file.absoluteFilePath()))
                paths.append(file.absoluteFilePath());
        }
        return paths;
    };
    bool told = false;
    for (const QString &path : ownFiles(lostRecordingSuffix)) {
        // A later save of the last run stored what a refused one held: nothing was lost.
        if (!inHistory(idOfKept(path, lostRecordingSuffix)) && !std::exchange(told, true)) {
            qCWarning(Logger::app, "%s", keptRecordingLostLog);
            m_context.showNotice(lostRecordingMessage, NoticeKind::loss);
        }
        QFile::remove(path);
    }
    QStringList paths = ownFiles(keptRecordingSuffix);
    if (!paths.isEmpty())
        writeKeptRecordings(this, std::move(paths), keptRecordingMessage);
}

bool DictationFlow::inHistory(const QUuid &id) const
{
    ModelContext *context = m_context.modelContext();
    try {
        return context && context->fetchCount<DictationSession>(key(&DictationSession::id) == id) > 0;
    } catch (const StoreError &) {
        return false;
    }
}

QDateTime DictationFlow::keptRecordingDate(const QDateTime &spokenAt) const
{
    // With a day to spare: the history's limit moves on as the recording is written into it.
    const std::optional<QDateTime> cutoff = m_context.historyCutoff();
    return cutoff && spokenAt < cutoff->addDays(1) ? m_context.clock().now() : spokenAt;
}

QCoro::Task<> DictationFlow::writeKeptRecordings(QPointer<DictationFlow> self, QStringList paths, QString notice)
{
    for (const QString &path : std::as_const(paths)) {
        if (!self)
            co_return;
        DictationFlowContext &app = self->m_context;
        const QUuid id = idOfKept(path);
        // Stored at the last quit after all (its kept recording was not let go in time). When the
        // store cannot tell, it is written below: the store keeps one session of an id.
        if (self->inHistory(id)) {
            qCInfo(Logger::app, "%s", keptRecordingStoredLog);
            QFile::remove(path);
            continue;
        }
        bool regular = false;
        std::shared_ptr<WavFileReader> reader = WavFileReader::open(path, &regular);
        if (!reader && !regular) {
            qCWarning(Logger::persistence, "A file named as a kept recording is not one; it is left alone");
            continue;
        }
        if (!reader || reader->frameCount() <= 0) {
            // Never deleted: a damaged file is moved aside, out of the way of later launches, and
            // the user is told where it is.
            const qint64 seconds = app.clock().now().toSecsSinceEpoch();
            const QString aside
                = PrivateFiles::moveAside(path, seconds) ? PrivateFiles::asideName(path, seconds) : path;
            qCCritical(Logger::persistence, "%s %s", unreadableRecordingLog, qUtf8Printable(aside));
            app.showNotice(unreadableRecordingMessage.arg(QDir::toNativeSeparators(aside)),
                KeptFile { QFileInfo(aside).absolutePath(), unreadableRecordingsMessage });
            continue;
        }
        // Read and recognised a piece at a time, on this computer: the account it was recorded
        // for may not be the one signed in now.
        auto source = std::make_shared<RecordingSource>();
        source->format = reader->format();
        source->frames = reader->frameCount();
        const qint64 piece = std::max<qint64>(1, qint64(reader->format().sampleRate * kSecondsPerRead));
        source->read = [reader, piece](qint64 frames) { return reader->read(std::min(frames, piece)); };
        const std::shared_ptr<TranscriptionProvider> transcriber = app.transcriptionService();
        QString recognised;
        QLocale::Language recognisedIn = QLocale::AnyLanguage;
        bool keep = false;
        try {
            QCoro::Task<TranscriptionResult> transcription
                = transcriber->transcribeSource(std::move(source), app.dictionaryTerms());
            const TranscriptionResult result = co_await std::move(transcription);
            recognised = result.text;
            recognisedIn = result.language;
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
        const std::optional<CompositionResponse> plain = self->plainText(recognised);
        if (!plain) {
            QFile::remove(path);
            continue;
        }
        Dictation dictation;
        dictation.id = id;
        // The file was written as the quit ended, moments after the words were said.
        dictation.spokenAt = self->keptRecordingDate(reader->lastModified());
        if (const std::optional<QByteArray> account = reader->chunk(kAccountChunk))
            dictation.account = account->isEmpty() ? std::optional<QString>() : QString::fromUtf8(*account);
        else
            dictation.account = app.signedInAccount();
        if (const std::optional<QByteArray> application = reader->chunk(kApplicationChunk))
            dictation.appContext = ActiveAppContext::fromJson(QJsonDocument::fromJson(*application).object());
        dictation.keptRecording = path;
        // Composed as a live dictation of the same words is, for its application, in the voice and
        // output of the settings; on this computer when the account it was recorded for is not the
        // one signed in now (the backend would count it for that one). What was recognised stays
        // the text when composing fails.
        std::optional<CompositionResponse> text = plain;
        const bool sameAccount = dictation.account == app.signedInAccount();
        const std::shared_ptr<CompositionProvider> composer
            = sameAccount ? app.compositionService() : std::make_shared<RuleBasedCompositionService>(0, app.clock());
        if (composer) {
            try {
                QCoro::Task<CompositionResponse> composing = composer->compose(
                    self->compositionRequest(plain->cleanTranscript, app.dictionaryTerms(), dictation));
                const CompositionResponse composed = co_await std::move(composing);
                if (!self)
                    co_return;
                text = self->guardedResponse(composed, plain->rawTranscript, plain->cleanTranscript);
            } catch (...) {
                if (!self)
                    co_return;
                qCWarning(Logger::app, "A kept recording's words could not be composed; they are kept as recognised");
            }
        }
        // Translated as a live dictation is; one that cannot be keeps its own words, as live.
        if (sameAccount && app.translationTarget() != TranslationTarget::off && app.translator()) {
            const std::shared_ptr<TranslationService> translator = app.translator();
            const QLocale from = recognisedIn == QLocale::AnyLanguage ? QLocale() : QLocale(recognisedIn);
            const TranslationService::Outcome outcome
                = co_await translator->translate(self->textForOutputMode(*text), app.translationTarget(), from);
            if (!self)
                co_return;
            if (const auto *translated = std::get_if<TranslationService::Translated>(&outcome)) {
                dictation.translated = true;
                text->cleanTranscript = translated->text;
                text->structuredTranscript = translated->text;
            } else if (const auto *failed = std::get_if<TranslationService::Failed>(&outcome)) {
                // Told as a live dictation's is: the words go into the history as they were said.
                dictation.translationFailure = failed->message;
                app.showNotice(failed->message, NoticeKind::failure);
            }
        }
        const double duration = reader->duration();
        reader.reset();
        if (self->keepInHistory(*text, duration, dictation)) {
            qCInfo(Logger::app, "%s", keptRecordingWrittenLog);
            app.showNotice(notice, NoticeKind::success);
            continue;
        }
        // The store refused it (a full disk): it waits in the store's context for the next save,
        // as any change does, and the recording stays until that save has stored it.
        ModelContext *context = app.modelContext();
        if (!dictation.saved || !context || context->isStoredInMemoryOnly())
            continue;
        auto stored = std::make_shared<QMetaObject::Connection>();
        *stored = connect(context, &ModelContext::didSave, self, [self, path, stored, notice] {
            QObject::disconnect(*stored);
            QFile::remove(path);
            qCInfo(Logger::app, "%s", keptRecordingWrittenLog);
            if (self)
                self->m_context.showNotice(notice, NoticeKind::success);
        });
    }
}
