#pragma once

#include "Models/ActiveAppContext.h"
#include "Models/CompositionRequest.h"
#include "Models/RewriteAction.h"

#include <QLocale>
#include <QString>

#include <optional>

// What the backend's language model is told when it rewrites: the instructions ("developer"
// message) and the user message of a "cleanup" request. The model follows these words, so
// they are sent exactly as written here.
namespace RewritingInstructions {

// The instructions for composing a dictation: what the model may and may not change, the
// spelling of `locale`, the output mode, the voice's settings and where the text is typed.
QString developerPrompt(const CompositionRequest &request, const QLocale &locale);
// British spelling for the English locales that use it, American for other English ones, the
// speaker's own language otherwise. The C locale (no language set) counts as American English.
QString spellingRule(const QLocale &locale);
// The voice's contraction and emoji settings; both false without a voice.
QString personaPrompt(const CompositionRequest &request);
// The application's name and what kind of text field it probably is.
QString appContextPrompt(const std::optional<ActiveAppContext> &context);
// The user message for composing: the transcript (already trimmed), the output mode and the
// dictionary terms.
QString composeUserPrompt(const CompositionRequest &request, const QString &rawTranscript);
// The instructions for one of the one-tap rewrites; the text itself is the user message.
QString rewriteDeveloperPrompt(RewriteAction action);

} // namespace RewritingInstructions
