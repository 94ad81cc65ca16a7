/*
 * Keeps a list of microphone measures as compact JSON under one settings key, and turns it back
 * into measures on demand. Loading and saving both go through the same tolerant parser, so a save
 * starts from the entries that are still usable and writes the whole list anew. Nothing is cached
 * between calls: the settings value is the only state, reached through a pointer that is null once
 * the settings object is gone.
 */
#include "Services/Transcription/SpeechNormalizationStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// These names are part of the stored format: changing one makes values already written unreadable.
const QString kVersion = u"version"_qs;
const QString kMicrophones = u"microphones"_qs;
const QString kDevice = u"device"_qs;
const QString kMean = u"mean"_qs;

// A cepstral mean has a dozen or so coefficients of a few tens at most; far larger values are
// damage.
constexpr qsizetype kMostCoefficients = 64;
// Applied on reading and on saving alike, so that a save never writes a mean the next read would
// refuse.
constexpr double kLargestCoefficient = 1e5;
// How far (Euclidean) a measure moves before it is written again: dictations in one room, at one
// level, stay well within it.
constexpr double kMoved = 1.0;

// One bad coefficient rejects the whole mean, since a shortened one would put the later
// coefficients in the wrong places.
std::optional<SpeechNormalization> normalizationOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.isEmpty() || array.size() > kMostCoefficients)
        return std::nullopt;
    SpeechNormalization normalization;
    for (const QJsonValue &coefficient : array) {
        if (!coefficient.isDouble())
            return std::nullopt;
        const double number = coefficient.toDouble();
        if (!std::isfinite(number) || std::abs(number) > kLargestCoefficient)
            return std::nullopt;
        normalization.push_back(float(number));
    }
    return normalization;
}

// The stored microphones in their order, the one measured last first.
QList<std::pair<QString, SpeechNormalization>> read(const UserDefaults &defaults)
{
    QList<std::pair<QString, SpeechNormalization>> stored;
    const std::optional<QByteArray> data = defaults.dataValue(QString::fromLatin1(SpeechNormalizationStore::key));
    if (!data)
        return stored;
    const QJsonObject object = QJsonDocument::fromJson(*data).object();
    // Malformed JSON gives an empty object, and a missing version reads as -1, so both end here
    // with an empty list.
    if (object.value(kVersion).toInt(-1) != SpeechNormalizationStore::version)
        return stored;
    for (const QJsonValue &entry : object.value(kMicrophones).toArray()) {
        const QJsonObject microphone = entry.toObject();
        const QJsonValue device = microphone.value(kDevice);
        const std::optional<SpeechNormalization> mean = normalizationOf(microphone.value(kMean));
        // A damaged entry is passed over alone; the other microphones are kept.
        if (!device.isString() || !mean)
            continue;
        const QString id = device.toString();
        // For a repeated device the first entry wins, which is the one written last.
        if (std::none_of(stored.cbegin(), stored.cend(), [&](const auto &kept) { return kept.first == id; }))
            stored.append({ id, *mean });
        if (stored.size() >= SpeechNormalizationStore::maxMicrophones)
            break;
    }
    return stored;
}

// Means of different lengths are infinitely far apart, so a mean of a new size always replaces the
// stored one.
double distance(const SpeechNormalization &a, const SpeechNormalization &b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return std::sqrt(sum);
}

} // namespace

SpeechNormalizationStore::SpeechNormalizationStore(UserDefaults &defaults)
    : m_defaults(&defaults)
{ }

QHash<QString, SpeechNormalization> SpeechNormalizationStore::load() const
{
    QHash<QString, SpeechNormalization> normalizations;
    if (!m_defaults)
        return normalizations;
    for (const auto &[device, mean] : read(*m_defaults))
        normalizations.insert(device, mean);
    return normalizations;
}

void SpeechNormalizationStore::save(const QString &device, const SpeechNormalization &normalization)
{
    const bool sound = !normalization.empty() && qsizetype(normalization.size()) <= kMostCoefficients
        && std::all_of(normalization.cbegin(), normalization.cend(),
            [](float c) { return std::isfinite(c) && std::abs(c) <= kLargestCoefficient; });
    if (!m_defaults || !sound)
        return;
    QList<std::pair<QString, SpeechNormalization>> stored = read(*m_defaults);
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const auto &kept) { return kept.first == device; });
    // The comparison is with the stored mean, not the previous dictation's, so slow drift adds up:
    // steps of 0.4 in one direction are written at the third, 1.2 away. Returning here also leaves
    // the microphone's place in the list unchanged.
    if (it != stored.end() && distance(it->second, normalization) <= kMoved)
        return;
    // Removing the old entry before prepending keeps one per device; a seventeenth microphone then
    // pushes out the one written longest ago.
    if (it != stored.end())
        stored.erase(it);
    stored.prepend({ device, normalization });
    while (stored.size() > maxMicrophones)
        stored.removeLast();

    QJsonArray microphones;
    for (const auto &[id, mean] : std::as_const(stored)) {
        QJsonArray coefficients;
        for (const float coefficient : mean)
            coefficients.append(double(coefficient));
        microphones.append(QJsonObject { { kDevice, id }, { kMean, coefficients } });
    }
    const QJsonObject object { { kVersion, version }, { kMicrophones, microphones } };
    m_defaults->setValue(QString::fromLatin1(key), QJsonDocument(object).toJson(QJsonDocument::Compact));
}
