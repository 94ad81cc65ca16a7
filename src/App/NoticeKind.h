#pragma once

#include <QString>

// What a notice tells: something that succeeded, something that failed, or words lost (a
// recording or a dictation that could not be kept or read back). Only a success wears the
// success look.
enum class NoticeKind { success, failure, loss };

// A loss whose file was kept aside (a recording that could not be read back): the folder it is
// in, which the notice offers to open, and what is said of several such losses told at once, %1
// their number and %2 the folder.
struct KeptFile
{
    QString folder;
    QString several;
};
