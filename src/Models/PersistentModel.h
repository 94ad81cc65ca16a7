#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class ModelContext;
class PersistentModel;

// How an attribute's C++ type is kept in a SQLite column. Dates are whole milliseconds since
// 1970 UTC, UUIDs their 16 bytes, lists of text a JSON array; an absent optional is NULL.
template <class V> struct StoredValue;

template <> struct StoredValue<QString>
{
    static constexpr const char *sqlType = "TEXT";
    static constexpr bool isOptional = false;
    static QVariant encode(const QString &value) { return QVariant(value); }
    static QString decode(const QVariant &stored) { return stored.isValid() ? stored.toString() : QString(); }
};

template <> struct StoredValue<QUuid>
{
    static constexpr const char *sqlType = "BLOB";
    static constexpr bool isOptional = false;
    static QVariant encode(const QUuid &value) { return QVariant(value.toRfc4122()); }
    static QUuid decode(const QVariant &stored)
    {
        if (stored.typeId() == QMetaType::QByteArray && stored.toByteArray().size() == 16)
            return QUuid::fromRfc4122(stored.toByteArray());
        return QUuid::fromString(stored.toString());
    }
};

template <> struct StoredValue<QDateTime>
{
    static constexpr const char *sqlType = "INTEGER";
    static constexpr bool isOptional = false;
    static QVariant encode(const QDateTime &value)
    {
        return value.isValid() ? QVariant(value.toMSecsSinceEpoch()) : QVariant();
    }
    static QDateTime decode(const QVariant &stored)
    {
        return stored.isValid() ? QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC) : QDateTime();
    }
};

template <> struct StoredValue<double>
{
    static constexpr const char *sqlType = "REAL";
    static constexpr bool isOptional = false;
    static QVariant encode(double value) { return QVariant(value); }
    static double decode(const QVariant &stored) { return stored.toDouble(); }
};

template <> struct StoredValue<qint64>
{
    static constexpr const char *sqlType = "INTEGER";
    static constexpr bool isOptional = false;
    static QVariant encode(qint64 value) { return QVariant(value); }
    static qint64 decode(const QVariant &stored) { return stored.toLongLong(); }
};

template <> struct StoredValue<bool>
{
    static constexpr const char *sqlType = "INTEGER";
    static constexpr bool isOptional = false;
    static QVariant encode(bool value) { return QVariant(qint64(value ? 1 : 0)); }
    static bool decode(const QVariant &stored) { return stored.toLongLong() != 0; }
};

template <> struct StoredValue<QStringList>
{
    static constexpr const char *sqlType = "TEXT";
    static constexpr bool isOptional = false;
    static QVariant encode(const QStringList &value)
    {
        return QVariant(
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
    }
    static QStringList decode(const QVariant &stored)
    {
        QStringList result;
        const QJsonArray array = QJsonDocument::fromJson(stored.toString().toUtf8()).array();
        for (const QJsonValue &item : array) {
            if (item.isString())
                result.append(item.toString());
        }
        return result;
    }
};

template <class V> struct StoredValue<std::optional<V>>
{
    static constexpr const char *sqlType = StoredValue<V>::sqlType;
    static constexpr bool isOptional = true;
    static QVariant encode(const std::optional<V> &value)
    {
        return value ? StoredValue<V>::encode(*value) : QVariant();
    }
    static std::optional<V> decode(const QVariant &stored)
    {
        if (!stored.isValid())
            return std::nullopt;
        return StoredValue<V>::decode(stored);
    }
};

// One stored attribute of a record type: its name, its column and how to read and write it.
struct AttributeDescription
{
    QString name;
    QString column; // "Z" followed by the name in capitals
    const char *sqlType = "TEXT";
    bool isOptional = false;
    QVariant declaredDefault; // invalid when the schema declares no default
    std::function<QVariant(const PersistentModel &)> read;
    std::function<void(PersistentModel &, const QVariant &)> write;
    std::any getter; // the typed getter, so a key path can find its attribute
};

// A record type of the store: one table, its attributes in declaration order.
struct EntityDescription
{
    QString name;
    QString table; // "Z" followed by the name in capitals
    QList<AttributeDescription> attributes;
    QStringList indexedAttributes;
    std::function<std::shared_ptr<PersistentModel>()> make;

    const AttributeDescription *attribute(QStringView attributeName) const;
};

QString storedName(QStringView name);

// Describes an attribute of R read by `getter` and written by `setter`.
template <class R, class V, class S>
AttributeDescription attribute(const QString &name, V (R::*getter)() const, void (R::*setter)(S),
    std::optional<std::type_identity_t<V>> declaredDefault = std::nullopt)
{
    AttributeDescription description;
    description.name = name;
    description.column = storedName(name);
    description.sqlType = StoredValue<V>::sqlType;
    description.isOptional = StoredValue<V>::isOptional;
    if (declaredDefault)
        description.declaredDefault = StoredValue<V>::encode(*declaredDefault);
    description.read = [getter](const PersistentModel &record) {
        return StoredValue<V>::encode((static_cast<const R &>(record).*getter)());
    };
    description.write = [setter](PersistentModel &record, const QVariant &stored) {
        (static_cast<R &>(record).*setter)(StoredValue<V>::decode(stored));
    };
    description.getter = getter;
    return description;
}

// The attribute of T that `getter` reads. A getter that is not a stored attribute is a
// programming error.
template <class T, class V> const AttributeDescription &attributeFor(V (T::*getter)() const)
{
    using Getter = V (T::*)() const;
    for (const AttributeDescription &description : T::entityDescription().attributes) {
        if (const Getter *stored = std::any_cast<Getter>(&description.getter); stored && *stored == getter)
            return description;
    }
    qFatal("attributeFor: %s has no stored attribute for this getter", qPrintable(T::entityDescription().name));
}

// The base of every stored record type. A record is a plain object held by std::shared_ptr;
// once inserted into or fetched from a ModelContext, the context gives the same object for the
// same stored row, so two records are the same record exactly when they are the same object.
// Setters of a record in a context mark it changed; the context writes it on the next save.
class PersistentModel : public std::enable_shared_from_this<PersistentModel>
{
public:
    virtual ~PersistentModel();
    PersistentModel(const PersistentModel &) = delete;
    PersistentModel &operator=(const PersistentModel &) = delete;

    virtual const EntityDescription &entity() const = 0;

    // The stored row, 0 while the record has not been written to a store.
    qint64 persistentIdentifier() const { return m_rowId; }
    // The context the record belongs to, null when it was never inserted or the context is gone.
    ModelContext *modelContext() const { return m_context; }
    // Deleted from its context (the deletion takes effect in the store at the next save).
    bool isDeleted() const { return m_state == State::deleted; }

protected:
    PersistentModel() = default;

    template <class V> void assign(V &member, const V &value)
    {
        if (member == value)
            return;
        member = value;
        markChanged();
    }

private:
    friend class ModelContext;
    enum class State { detached, inserted, persisted, deleted };

    void markChanged();

    ModelContext *m_context = nullptr;
    qint64 m_rowId = 0;
    State m_state = State::detached;
    bool m_queued = false; // an insert or update waits to be written
};

// The version of a schema, kept in the store file's user_version.
struct SchemaVersion
{
    int major = 1;
    int minor = 0;
    int patch = 0;
    int encoded() const { return (major << 16) | (minor << 8) | patch; }
};

// What a store holds: a version and the record types in their order.
struct Schema
{
    SchemaVersion version;
    QList<const EntityDescription *> entities;
};
