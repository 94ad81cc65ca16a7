#include "Platform/Linux/PocketSphinxLanguageModel.h"

#include <QFile>
#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr QByteArrayView kHeader = "Trie Language Model";
// A unigram: its probability and back-off weight (floats) and where its continuations start.
constexpr qint64 kUnigramSize = 12;
// Bits of probability and back-off (middle orders) or of probability (the highest order) in the
// library's 16-bit quantisation.
constexpr quint32 kMiddleQuantBits = 32;
constexpr quint32 kLongestQuantBits = 16;

template <typename T> T readAt(const uchar *data, qint64 offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

quint32 requiredBits(quint32 maxValue)
{
    if (maxValue == 0)
        return 0;
    quint32 bits = 1;
    while (maxValue >>= 1)
        ++bits;
    return bits;
}

// The bytes of one packed n-gram table: an entry more than it holds, rounded up, and eight bytes
// of slack.
qint64 tableSize(quint32 entries, quint32 maxVocabulary, quint32 remainingBits)
{
    const quint64 totalBits = requiredBits(maxVocabulary) + remainingBits;
    return qint64(((1 + quint64(entries)) * totalBits + 7) / 8 + sizeof(quint64));
}

} // namespace

std::optional<PocketSphinxLanguageModel> PocketSphinxLanguageModel::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    if (!data || size < kHeader.size() + 1 || QByteArrayView(data, kHeader.size()) != kHeader)
        return std::nullopt;
    qint64 offset = kHeader.size();
    const int order = data[offset++];
    if (order < 2 || order > 5 || offset + 4 * order > size)
        return std::nullopt;
    QList<quint32> counts;
    for (int i = 0; i < order; ++i, offset += 4)
        counts.append(readAt<quint32>(data, offset));

    PocketSphinxLanguageModel model;
    model.m_path = path;
    model.m_size = size;
    model.m_unigramCount = counts[0];
    model.m_countOffset = kHeader.size() + 1;
    // The quantisation tables: a former type field, then 2^16 floats per table, two for each
    // middle order and one for the highest.
    offset += 4 + qint64((order - 2) * 2 + 1) * 65536 * 4;
    model.m_unigramOffset = offset;
    const qint64 unigramsEnd = offset + (qint64(counts[0]) + 1) * kUnigramSize;
    if (counts[0] == 0 || unigramsEnd > size)
        return std::nullopt;
    qint64 tables = 0;
    for (int i = 1; i < order - 1; ++i)
        tables += tableSize(counts[i], counts[0], kMiddleQuantBits + requiredBits(counts[i + 1]));
    tables += tableSize(counts[order - 1], counts[0], kLongestQuantBits);
    model.m_wordsOffset = unigramsEnd + tables;
    if (model.m_wordsOffset + 4 > size || model.m_wordsOffset + 4 + readAt<qint32>(data, model.m_wordsOffset) != size)
        return std::nullopt;

    // The widest list of continuations a unigram has.
    quint32 widest = 0;
    quint32 previous = readAt<quint32>(data, offset + 8);
    for (quint32 i = 1; i <= counts[0]; ++i) {
        const quint32 next = readAt<quint32>(data, offset + qint64(i) * kUnigramSize + 8);
        if (next < previous)
            return std::nullopt;
        widest = std::max(widest, next - previous);
        previous = next;
    }
    const quint64 byWidth = (quint64(1) << requiredBits(counts[0])) - 1;
    const quint64 byProduct = widest > 0 ? std::numeric_limits<quint32>::max() / widest : byWidth;
    const quint64 largest = std::min(byWidth, byProduct);
    model.m_capacity = largest > counts[0] ? qsizetype(largest - counts[0]) : 0;
    return model;
}

QList<QByteArray> PocketSphinxLanguageModel::words() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != m_size)
        return {};
    const uchar *data = file.map(0, m_size);
    if (!data)
        return {};
    // After the n-grams: the length of the list, then each word ended by a zero byte.
    const QByteArrayView list(data + m_wordsOffset + 4, m_size - m_wordsOffset - 4);
    QList<QByteArray> words;
    words.reserve(m_unigramCount);
    for (qsizetype at = 0; at < list.size() && words.size() < qsizetype(m_unigramCount);) {
        qsizetype end = list.indexOf('\0', at);
        if (end < 0)
            end = list.size();
        words.append(list.sliced(at, end - at).toByteArray());
        at = end + 1;
    }
    return words;
}

bool PocketSphinxLanguageModel::writeWith(QIODevice &out, const QList<QByteArray> &words) const
{
    if (words.size() > m_capacity)
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != m_size)
        return false;
    const uchar *data = file.map(0, m_size);
    if (!data)
        return false;
    const auto write = [&out](const void *bytes, qint64 count) {
        return out.write(static_cast<const char *>(bytes), count) == count;
    };
    const quint32 count = m_unigramCount + quint32(words.size());
    const qint64 sentinel = m_unigramOffset + qint64(m_unigramCount) * kUnigramSize;
    // As likely as the library makes a word it adds: one in the number of words, in its
    // logarithms of base 1.0001.
    const float probability = float(-std::log(double(count)) / std::log(1.0001));
    const float backoff = 0;
    const quint32 next = readAt<quint32>(data, sentinel + 8);
    bool ok = write(data, m_countOffset) && write(&count, 4)
        && write(data + m_countOffset + 4, sentinel - m_countOffset - 4);
    for (qsizetype i = 0; ok && i < words.size(); ++i)
        ok = write(&probability, 4) && write(&backoff, 4) && write(&next, 4);
    ok = ok && write(data + sentinel, m_wordsOffset - sentinel);
    qint32 length = readAt<qint32>(data, m_wordsOffset);
    for (const QByteArray &word : words)
        length += qint32(word.size() + 1);
    ok = ok && write(&length, 4) && write(data + m_wordsOffset + 4, m_size - m_wordsOffset - 4);
    for (qsizetype i = 0; ok && i < words.size(); ++i)
        ok = write(words[i].constData(), words[i].size() + 1);
    return ok;
}
