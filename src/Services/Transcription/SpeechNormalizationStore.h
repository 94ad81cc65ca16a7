#pragma once

#include "Foundation/UserDefaults.h"
#include "Platform/SpeechDecoder.h"

#include <QHash>
#include <QPointer>
#include <QString>

// Each microphone's normalisation kept in the user's settings, so that a microphone measured in an
// earlier run starts from its measure rather than measuring again. A small versioned list under
// `key`, the microphone measured last first, at most `maxMicrophones` of them; a damaged or
// unknown value reads as nothing stored (and is replaced by the next measure).
class SpeechNormalizationStore
{
public:
    static constexpr const char *key = "speechNormalizations";
    static constexpr int version = 1;
    static constexpr int maxMicrophones = 16;

    explicit SpeechNormalizationStore(UserDefaults &defaults);

    // What is stored, by microphone.
    QHash<QString, SpeechNormalization> load() const;
    // Keeps `normalization` for `device`. The measure of every dictation differs a little from the
    // one before; the settings are written only for a microphone not stored yet, or one whose
    // measure moved (another room, another level), so that a dictation rarely waits for a write.
    void save(const QString &device, const SpeechNormalization &normalization);

private:
    QPointer<UserDefaults> m_defaults;
};
