/*
 * Rethrows a captured exception and picks the user's sentence from its type, the first matching
 * test deciding.
 */
#include "App/FriendlyMessage.h"

#include "Foundation/LocalizedError.h"
#include "Services/Network/HTTPError.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechTranscriptionService.h"

namespace {

const QString kNoSpeechMessage = u"Didn't catch that. Try again."_qs;
const QString kNoConnectionMessage = u"No connection. Check your network and try again."_qs;
const QString kGenericMessage = u"Something went wrong. Please try again."_qs;

} // namespace

QString friendlyMessage(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered before the try.
    if (!error)
        return kGenericMessage;
    const auto describedOrGeneric
        = [](const QString &description) { return description.isEmpty() ? kGenericMessage : description; };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        // Comes before the RecognitionError test, which would give the general sentence to a
        // no-speech report of that type.
        if (SpeechTranscriptionService::isNoSpeech(exception))
            return kNoSpeechMessage;
        // The recogniser's other reports describe it for the log, not for the user.
        if (dynamic_cast<const RecognitionError *>(&exception))
            return kGenericMessage;
        // Precedes the LocalizedError test, so a URLError that also carries a description still
        // gets the connection sentence.
        if (dynamic_cast<const URLError *>(&exception))
            return kNoConnectionMessage;
        if (const auto *localized = dynamic_cast<const LocalizedError *>(&exception))
            return describedOrGeneric(localized->errorDescription());
    } catch (...) { }
    // Reached by unmatched exceptions and by thrown values not derived from std::exception.
    return kGenericMessage;
}
