/*
 * Turns single fields into JSON values and back. `put` writes through the toValue overload for the
 * field's type; a Reader looks a key up and decodes it through fromValue, or fromRawValue for
 * enumerations. A failed field does not stop the reading, so a caller reads the fields first and
 * must check ok() before using them.
 */
#pragma once

#include "Models/RawRepresentable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <optional>
#include <type_traits>

// Writing and reading the JSON form of the pipeline's value types: an absent optional field is
// left out (never null), a missing required key or a value of the wrong type makes the reading
// fail, unknown keys are ignored. Dates are ISO 8601 in UTC with milliseconds, bytes base64,
// enumerations their raw value.
namespace JsonFields {

// Also decides in Reader::read which types take the raw-value path.
template <class T>
concept RawEnum = std::is_enum_v<T> && requires
{
    RawValues<T>::cases;
};

inline QJsonValue toValue(const QString &value)
{
    return value;
}
inline QJsonValue toValue(bool value)
{
    return value;
}
inline QJsonValue toValue(double value)
{
    return value;
}
inline QJsonValue toValue(const QDateTime &value)
{
    return value.toUTC().toString(Qt::ISODateWithMs);
}
inline QJsonValue toValue(const QByteArray &value)
{
    return QString::fromLatin1(value.toBase64());
}
inline QJsonValue toValue(const QStringList &value)
{
    return QJsonArray::fromStringList(value);
}
template <RawEnum E> QJsonValue toValue(E value)
{
    return rawValue(value);
}

template <class T> void put(QJsonObject &object, const QString &key, const T &value)
{
    object.insert(key, toValue(value));
}

// More specialised than the `put` above, so an optional lands here. An empty one inserts nothing
// and leaves a key already in the object as it was.
template <class T> void put(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, toValue(*value));
}

template <class T> std::optional<T> fromValue(const QJsonValue &value);

template <> inline std::optional<QString> fromValue(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}
template <> inline std::optional<bool> fromValue(const QJsonValue &value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}
template <> inline std::optional<double> fromValue(const QJsonValue &value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}
// A whole number: an integer, or a number without a fractional part inside the 64-bit range.
template <> inline std::optional<qint64> fromValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // An integer is taken straight from the variant, since a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2.5 fails because it truncates to 2. The lower bound, -2^63, still fits; 2^63 is one too
    // many, and converting it would be undefined.
    if (number != std::trunc(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}
template <> inline std::optional<QDateTime> fromValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return date.isValid() ? std::optional(date) : std::nullopt;
}
template <> inline std::optional<QByteArray> fromValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Without the abort option stray characters would be skipped and damaged text would decode to
    // wrong bytes. Characters outside Latin-1 become '?', which is not base64 either.
    const auto decoded
        = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional(*decoded) : std::nullopt;
}
template <> inline std::optional<QStringList> fromValue(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        // One item that is not text fails the whole list; an empty array gives an empty list.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// Reads fields one by one and remembers whether any of them failed.
class Reader
{
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    { }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    // A null fails here as a wrong type. The T {} given on failure can look like real data, so
    // only ok() tells them apart.
    template <class T> T required(const QString &key)
    {
        const auto found = m_object.constFind(key);
        if (found == m_object.constEnd()) {
            m_ok = false;
            return T {};
        }
        const std::optional<T> value = read<T>(found.value());
        if (!value)
            m_ok = false;
        return value.value_or(T {});
    }

    // A missing key and a null both mean absent and leave ok() alone; an unreadable value also
    // gives nothing but clears it.
    template <class T> std::optional<T> optional(const QString &key)
    {
        const auto found = m_object.constFind(key);
        if (found == m_object.constEnd() || found.value().isNull())
            return std::nullopt;
        const std::optional<T> value = read<T>(found.value());
        if (!value)
            m_ok = false;
        return value;
    }

    // A nested object, absent when the key is missing.
    std::optional<QJsonObject> optionalObject(const QString &key)
    {
        // The nested object needs its own Reader, whose failure reaches this one only if the
        // caller passes it on with fail().
        const auto found = m_object.constFind(key);
        if (found == m_object.constEnd() || found.value().isNull())
            return std::nullopt;
        if (!found.value().isObject()) {
            m_ok = false;
            return std::nullopt;
        }
        return found.value().toObject();
    }

private:
    template <class T> static std::optional<T> read(const QJsonValue &value)
    {
        if constexpr (RawEnum<T>)
            return value.isString() ? fromRawValue<T>(value.toString()) : std::nullopt;
        else
            return fromValue<T>(value);
    }

    // A reference, not a copy: the object must outlive the Reader.
    const QJsonObject &m_object;
    bool m_ok = true;
};

} // namespace JsonFields
