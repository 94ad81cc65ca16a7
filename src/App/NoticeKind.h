#pragma once

// What a notice tells: something that succeeded, something that failed, or words lost (a
// recording or a dictation that could not be kept or read back). Only a success wears the
// success look.
enum class NoticeKind { success, failure, loss };
