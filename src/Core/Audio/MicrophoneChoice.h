#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>

#include <optional>

// The microphone a recording uses, of the inputs the system offers (in the order it added them)
// and its default input: the one the user chose (`chosenId`, empty for the system default) while
// it is there and a microphone; else the default input when it is a microphone; else the
// microphone the sound server itself would prefer, the one of highest priority and, of equals,
// the one added last. The monitor of an output is never one: a default input that fell back to
// it, or a chosen device that went, must not stop dictation while a microphone is plugged in.
// Nothing only when no input is a microphone.
std::optional<AudioInput::Device> chooseMicrophone(
    const QList<AudioInput::Device> &devices, const QString &defaultId, const QString &chosenId);
