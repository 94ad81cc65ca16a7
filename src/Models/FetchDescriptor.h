#pragma once

#include "Models/PersistentModel.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// A condition on the records of T that the store evaluates in SQL, so that it can use the
// store's indexes. Made from key paths: key(&DictationSession::timestamp) < cutoff. An empty
// predicate matches every record.
template <class T> class Predicate
{
public:
    Predicate() = default;
    Predicate(QString sql, QVariantList bindings)
        : m_sql(std::move(sql))
        , m_bindings(std::move(bindings))
    { }

    bool isEmpty() const { return m_sql.isEmpty(); }
    const QString &sql() const { return m_sql; }
    const QVariantList &bindings() const { return m_bindings; }

    friend Predicate operator&&(const Predicate &a, const Predicate &b)
    {
        if (a.isEmpty())
            return b;
        if (b.isEmpty())
            return a;
        return Predicate(u'(' + a.m_sql + u") AND ("_qs + b.m_sql + u')', a.m_bindings + b.m_bindings);
    }
    friend Predicate operator||(const Predicate &a, const Predicate &b)
    {
        if (a.isEmpty() || b.isEmpty())
            return Predicate();
        return Predicate(u'(' + a.m_sql + u") OR ("_qs + b.m_sql + u')', a.m_bindings + b.m_bindings);
    }
    friend Predicate operator!(const Predicate &a)
    {
        return Predicate(a.isEmpty() ? u"0"_qs : u"NOT ("_qs + a.m_sql + u')', a.m_bindings);
    }

private:
    QString m_sql;
    QVariantList m_bindings;
};

// One attribute of T, named by its getter, for building predicates. Equality treats an absent
// optional like a value: key(&DictationSession::personaID) == std::nullopt matches the records
// without a voice, and != a value also matches those without one.
template <class T, class V> class KeyPath
{
public:
    explicit KeyPath(V (T::*getter)() const)
        : m_attribute(&attributeFor(getter))
    { }

    Predicate<T> operator==(const V &value) const { return compare(u"IS", value); }
    Predicate<T> operator!=(const V &value) const { return compare(u"IS NOT", value); }
    Predicate<T> operator<(const V &value) const { return compare(u"<", value); }
    Predicate<T> operator<=(const V &value) const { return compare(u"<=", value); }
    Predicate<T> operator>(const V &value) const { return compare(u">", value); }
    Predicate<T> operator>=(const V &value) const { return compare(u">=", value); }

    const AttributeDescription &attribute() const { return *m_attribute; }

private:
    Predicate<T> compare(QStringView op, const V &value) const
    {
        return Predicate<T>(m_attribute->column + u' ' + op.toString() + u" ?"_qs, { StoredValue<V>::encode(value) });
    }
    const AttributeDescription *m_attribute;
};

template <class T, class V> KeyPath<T, V> key(V (T::*getter)() const)
{
    return KeyPath<T, V>(getter);
}

enum class SortOrder { forward, reverse };

// How texts compare when sorting: by their code units, or as words are ordered in the user's
// language with capitals and small letters equal and accents significant (an ICU collator that
// every connection of the store registers, so the store sorts and pages by it itself).
enum class TextComparison { codeUnits, localizedCaseInsensitive };

// The name under which the store's connections know the localized, case-insensitive collation.
inline constexpr char localizedCaseInsensitiveCollation[] = "TAVRO_LOCALIZED_CASELESS";

// Orders fetched records by one attribute. Texts compare by their code units unless told
// otherwise, dates by time.
template <class T> struct SortDescriptor
{
    template <class V>
    SortDescriptor(V (T::*getter)() const, SortOrder sortOrder = SortOrder::forward,
        TextComparison textComparison = TextComparison::codeUnits)
        : column(attributeFor(getter).column)
        , order(sortOrder)
        , comparison(textComparison)
    { }

    QString column;
    SortOrder order;
    TextComparison comparison = TextComparison::codeUnits;
};

// What to fetch: records of T that match `predicate` (in SQL) and then `filter` (in C++, for
// conditions a key path cannot say), in the order of `sortBy`, from `fetchOffset`, at most
// `fetchLimit` of them. Records that compare equal on every sort key come in the order they
// were first stored (the reverse order when the last sort key is reversed).
template <class T> struct FetchDescriptor
{
    Predicate<T> predicate;
    std::function<bool(const T &)> filter;
    QList<SortDescriptor<T>> sortBy;
    std::optional<qint64> fetchLimit;
    qint64 fetchOffset = 0;
};
