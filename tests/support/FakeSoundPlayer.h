/*
 * Keeps sound requests in memory, so a test can compare the names played and the beeps counted.
 */
#pragma once

#include "Platform/SoundPlayer.h"

#include <QSet>
#include <QStringList>

// Records what was played; `available` names the sounds that exist.
class FakeSoundPlayer final : public SoundPlayer
{
public:
    QSet<QString> available { QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("error") };
    QStringList played;
    int beeps = 0;

    bool play(const QString &name) override
    {
        // An unknown name returns false and leaves `played` as it was.
        if (!available.contains(name))
            return false;
        played << name;
        return true;
    }
    void beep() override { ++beeps; }
};
