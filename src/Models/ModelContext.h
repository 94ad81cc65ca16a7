#pragma once

#include "Models/FetchDescriptor.h"
#include "Models/PersistentModel.h"
#include "Models/StoreError.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class SqliteDatabase;

// The store's context: fetches records, tracks inserted, changed and deleted ones, and writes
// them in one transaction on save(). Main thread only.
//
// Changes are visible to every fetch and count of this context as soon as they are made; they
// reach the file, all together, when save() returns. A failed call throws StoreError and
// leaves the context as it was: the changes made before it are kept and written by a later save.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    ~ModelContext() override;

    template <class T> QList<std::shared_ptr<T>> fetch(const FetchDescriptor<T> &descriptor = {});
    template <class T> QList<std::shared_ptr<T>> fetch(const Predicate<T> &predicate)
    {
        return fetch<T>(FetchDescriptor<T> { .predicate = predicate });
    }
    template <class T> QList<std::shared_ptr<T>> fetch(std::function<bool(const T &)> filter)
    {
        return fetch<T>(FetchDescriptor<T> { .filter = std::move(filter) });
    }

    template <class T> qint64 fetchCount(const FetchDescriptor<T> &descriptor = {});
    template <class T> qint64 fetchCount(const Predicate<T> &predicate)
    {
        return fetchCount<T>(FetchDescriptor<T> { .predicate = predicate });
    }

    // Adds a new record; it is written at the next save. Inserting a record that is already in
    // this context changes nothing.
    void insert(const std::shared_ptr<PersistentModel> &record);
    // Deletes a record; the deletion is written at the next save.
    void remove(const std::shared_ptr<PersistentModel> &record);
    // Deletes every record of T that matches, in one statement, and returns how many; written
    // at the next save like any other change. Records of these rows already in memory are
    // marked deleted.
    template <class T> qint64 removeAll(const Predicate<T> &predicate = {})
    {
        return removeRows(T::entityDescription(), predicate.sql(), predicate.bindings());
    }

    // Writes every change since the last save in one transaction and then emits didSave(). With
    // no change it does nothing.
    void save();
    // Runs `change` and saves what it changed together with every change waiting before it, as
    // one unit: the whole reaches the file, or, when a step fails, StoreError is thrown and the
    // context is exactly as it was before `change` ran. What waited then still waits for the next
    // save (the records to insert, their changes, the records' states), and nothing of `change`
    // is written later. For work that must happen whole or not at all, such as clearing the
    // history. `change` only inserts and deletes records (it sets no values and does not save).
    void transaction(const std::function<void()> &change);
    bool hasChanges() const;
    // How many records of T were inserted and are not saved yet (and not deleted again).
    template <class T> qint64 unsavedInsertions() const { return unsavedInsertions(T::entityDescription()); }
    qint64 unsavedInsertions(const EntityDescription &entity) const;
    // How many records of T the store's file holds: the saved ones, without the changes waiting
    // for a save (which every fetch and fetchCount see). It changes only with a save.
    template <class T> qint64 storedCount() { return storedCount(T::entityDescription()); }
    qint64 storedCount(const EntityDescription &entity);

    bool isStoredInMemoryOnly() const { return m_inMemory; }
    const Schema &schema() const { return m_schema; }

    // The stored rows one save changed, by record type: rows it added, rows it rewrote, rows it
    // deleted. A row added and deleted again before the save is in none; a row deleted after a
    // change is only deleted.
    struct RowChanges
    {
        QSet<qint64> gained;
        QSet<qint64> changed;
        QSet<qint64> lost;
        bool isEmpty() const { return gained.isEmpty() && changed.isEmpty() && lost.isEmpty(); }
    };
    struct SavedRows
    {
        std::unordered_map<const EntityDescription *, RowChanges> entities;
        // The changes of one record type (empty when the save did not touch it).
        const RowChanges &of(const EntityDescription &entity) const;
    };

Q_SIGNALS:
    // Once per save that wrote changes, right before didSave(), with the rows it changed.
    void didSaveRows(const ModelContext::SavedRows &rows);
    // Once per save that wrote changes.
    void didSave();

private:
    friend class ModelContainer;
    friend class PersistentModel;

    struct Query
    {
        QString where;
        QVariantList bindings;
        QString orderBy;
        std::optional<qint64> limit;
        qint64 offset = 0;
    };
    struct Operation
    {
        enum class Kind { insert, update, remove, removeWhere };
        Kind kind;
        std::shared_ptr<PersistentModel> record;
        const EntityDescription *entity = nullptr;
        QString where;
        QVariantList bindings;
        // removeWhere: the records in memory it marked deleted, with whether each had changes
        // waiting, so that the deletion can be taken back, and every row it deleted.
        std::vector<std::pair<std::weak_ptr<PersistentModel>, bool>> marked;
        std::vector<qint64> removedRows;
    };
    using RowCallback = std::function<bool(const std::shared_ptr<PersistentModel> &)>;

    ModelContext(std::unique_ptr<SqliteDatabase> database, Schema schema, bool inMemory);

    template <class T> static Query queryFor(const FetchDescriptor<T> &descriptor, bool pageInSql);

    void fetchRows(const EntityDescription &entity, const Query &query, const RowCallback &onRecord);
    qint64 countRows(const EntityDescription &entity, const Query &query);
    qint64 removeRows(const EntityDescription &entity, const QString &where, const QVariantList &bindings);

    // What a transaction() restores when it fails (defined with it).
    struct Snapshot;

    void recordChanged(PersistentModel &record);
    void requireEntity(const EntityDescription &entity) const;
    void flush();
    // The first half of save(): writes and commits; the rows it changed, none when there was
    // nothing to save. Throws, with every change waiting again, when the commit fails.
    std::optional<SavedRows> commit();
    // The second half: what follows a commit that wrote rows.
    void announce(const SavedRows &rows);
    Snapshot snapshot() const;
    void restore(Snapshot &taken);
    SavedRows savedRows() const;
    // After a save that deleted rows: leaves no copy of them in the store's files.
    void eraseDeletedContent();
    qint64 execute(Operation &operation);
    void beginIfNeeded();
    void rollbackAndRestore();
    // Records deleted in memory but not in the file, with whether each had changes waiting,
    // become stored records again: their state before the transaction is rolled back, their
    // registration and waiting changes after it.
    using Revived = std::vector<std::pair<std::weak_ptr<PersistentModel>, bool>>;
    void reviveBeforeRollback(const Revived &records);
    void reviveAfterRollback(const Revived &records);
    void registerRecord(PersistentModel &record);
    void unregisterRecord(const PersistentModel &record);

    std::unique_ptr<SqliteDatabase> m_database;
    Schema m_schema;
    bool m_inMemory = false;
    std::vector<Operation> m_unwritten; // changes not yet written to the open transaction
    std::vector<Operation> m_written; // written to the open transaction, not yet committed
    bool m_inTransaction = false;
    struct Registry
    {
        std::unordered_map<qint64, std::weak_ptr<PersistentModel>> records;
        size_t sweepAt = 1024;
    };
    std::unordered_map<const EntityDescription *, Registry> m_registry;
};

template <class T> ModelContext::Query ModelContext::queryFor(const FetchDescriptor<T> &descriptor, bool pageInSql)
{
    Query query;
    query.where = descriptor.predicate.sql();
    query.bindings = descriptor.predicate.bindings();
    QStringList order;
    for (const SortDescriptor<T> &sort : descriptor.sortBy) {
        QString term = sort.column;
        if (sort.comparison == TextComparison::localizedCaseInsensitive)
            term += u" COLLATE "_qs + QLatin1StringView(localizedCaseInsensitiveCollation);
        order.append(term + (sort.order == SortOrder::reverse ? u" DESC"_qs : u" ASC"_qs));
    }
    const bool lastReversed = !descriptor.sortBy.isEmpty() && descriptor.sortBy.last().order == SortOrder::reverse;
    order.append(lastReversed ? u"Z_PK DESC"_qs : u"Z_PK ASC"_qs);
    query.orderBy = order.join(u", ");
    if (pageInSql) {
        query.limit = descriptor.fetchLimit;
        query.offset = descriptor.fetchOffset;
    }
    return query;
}

template <class T> QList<std::shared_ptr<T>> ModelContext::fetch(const FetchDescriptor<T> &descriptor)
{
    const bool filtered = bool(descriptor.filter);
    QList<std::shared_ptr<T>> result;
    if (descriptor.fetchLimit && *descriptor.fetchLimit <= 0)
        return result;
    qint64 skipped = 0;
    fetchRows(
        T::entityDescription(), queryFor(descriptor, !filtered), [&](const std::shared_ptr<PersistentModel> &row) {
            auto record = std::static_pointer_cast<T>(row);
            if (filtered) {
                if (!descriptor.filter(*record))
                    return true;
                if (skipped < descriptor.fetchOffset) {
                    ++skipped;
                    return true;
                }
            }
            result.append(std::move(record));
            return !(filtered && descriptor.fetchLimit && result.size() >= *descriptor.fetchLimit);
        });
    return result;
}

template <class T> qint64 ModelContext::fetchCount(const FetchDescriptor<T> &descriptor)
{
    if (descriptor.filter)
        return fetch<T>(descriptor).size();
    qint64 count = countRows(T::entityDescription(), queryFor(descriptor, false));
    count = std::max<qint64>(0, count - std::max<qint64>(0, descriptor.fetchOffset));
    if (descriptor.fetchLimit)
        count = std::min(count, std::max<qint64>(0, *descriptor.fetchLimit));
    return count;
}
