#pragma once

#include "Foundation/Clock.h"
#include "Foundation/ThreadSafety.h"
#include "Services/Account/CloudQuota.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QLocale>
#include <QUrl>

#include <functional>
#include <memory>

class CloudAuthorizing;

// Transcription by the backend's "transcribe" function. A recording with no speech-level sound
// is never sent; the rest is cut into pieces of up to 480 seconds, each uploaded as a 16 kHz
// mono WAV file in a multipart form with a prompt (a spelling sentence for the user's region,
// the dictionary terms and the end of the previous piece's text). Prompt text the recogniser
// repeats back is removed, allowance reports are handed to the request's quota handler, and the pieces' texts
// are joined. Any failure ends the whole transcription; retrying and falling back are the
// router's business.
//
// Used from the main thread; measuring and encoding run on the thread pool.
class WhisperCloudTranscriptionService final : public TranscriptionProvider
{
public:
    using Headers = QMap<QString, QString>;
    // Where the allowance records of one request's reply go.
    using QuotaHandler = std::function<void(const CloudQuota &)>;
    // Asked as each request is sent, for where its reply's allowance records go: a reply speaks
    // for the account session that sent the request, not for whichever is current when it comes.
    using QuotaReporter = std::function<QuotaHandler()>;

    // Where and how to send.
    struct Endpoint
    {
        QUrl transcriptionsURL;
        // The headers of a signed-in request; throws TranscriptionError::unauthenticated when
        // there are none. Asked afresh for every piece, so a refreshed token is picked up.
        std::function<QCoro::Task<Headers>()> authorize;

        // The "transcribe" function of the account client's backend, authorised by its headers.
        // `auth` must outlive every transcription.
        static Endpoint managed(CloudAuthorizing &auth);
    };

    static constexpr double maxPieceSeconds = 480.0;
    // The loudest 50 ms of a recording must be louder than this (dB full scale) to be sent.
    static constexpr float speechLevelDecibels = -55.0f;
    // A recording too quiet to send: followed by " (<level> dB), not sent".
    static constexpr const char *notSentLog = "No speech-level audio";

    // Every allowance record a reply carries goes to the handler `reportQuota` gave as its request
    // was sent. `clock` must outlive every transcription.
    WhisperCloudTranscriptionService(
        Endpoint endpoint, HTTPClient http, QuotaReporter reportQuota = {}, Clock &clock = Clock::system());

    // Cancelling `token` abandons the request in flight, which then fails with the transport's
    // cancellation error.
    QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken token = {}) override;
    // Guarded: a transcription reads it while the pipeline sets the next one.
    std::optional<AudioFormat> capturedFormat() const override;
    void setCapturedFormat(const std::optional<AudioFormat> &format) override;

    // The sentence that shows the recogniser the region's spelling, currency and number style:
    // British for GB and IE, the dollar sentence for AU and NZ, none elsewhere.
    static std::optional<QString> styleHint(const QLocale &locale);
    // The style sentence, "Names and terms: " with up to 60 distinct dictionary terms in code
    // point order, and the last 220 characters of the previous piece's text, joined by spaces
    // and cut to 800 characters (user-perceived characters throughout).
    static QString prompt(
        const QStringList &dictionary, const std::optional<QString> &previousText, const QLocale &locale);
    // The language code of `locale` ("en", "de"), or nothing when it has none.
    static std::optional<QString> languageHint(const QLocale &locale = QLocale());
    // `text` without the style sentences and the "Names and terms:" list that the recogniser
    // may echo from its prompt, with white space runs collapsed and the ends trimmed.
    static QString removingEchoedHints(const QString &text);
    // The "quota" record of a refusal's body; nothing when the body does not decode or has none.
    static std::optional<CloudQuota> quota(const QByteArray &body);

    struct Shared;

private:
    std::shared_ptr<const Shared> m_shared;
    mutable Mutex m_stateLock;
    std::optional<AudioFormat> m_capturedFormat TAVRO_GUARDED_BY(m_stateLock);
};
