#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Enumerations that are stored, sent and compared by a text raw value. Each one specialises
// RawValues with its cases in their declared order; the functions below then give the raw value
// of a case, the case of a raw value (exact, case-sensitive match) and every case in order. A
// case's identity is its raw value.
template <class E> struct RawValues;

template <class E> QString rawValue(E value)
{
    for (const auto &[item, raw] : RawValues<E>::cases) {
        if (item == value)
            return QString::fromRawData(reinterpret_cast<const QChar *>(raw.data()), qsizetype(raw.size()));
    }
    return QString();
}

template <class E> std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto &[item, value] : RawValues<E>::cases) {
        if (raw == QStringView(value.data(), qsizetype(value.size())))
            return item;
    }
    return std::nullopt;
}

template <class E> QList<E> allCases()
{
    QList<E> result;
    for (const auto &[item, raw] : RawValues<E>::cases)
        result.append(item);
    return result;
}
