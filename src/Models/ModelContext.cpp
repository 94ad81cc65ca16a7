/*
 * Queues changes to records, writes them to one SQLite connection and reports what each save did.
 * Changes wait in m_unwritten; flush() executes them in order inside an open transaction and moves
 * them to m_written, and commit() closes that transaction and condenses m_written into the rows
 * gained, changed and lost that the signals carry. Fetches and countRows() flush first, so they
 * see unsaved changes, while storedCount() reports only what is committed. A registry of weak
 * pointers per entity lets a row still held in memory come back as the same object.
 */
#include "Models/ModelContext.h"

#include "Foundation/Logger.h"
#include "Models/SqliteDatabase.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The attribute order used here is also the order in which execute() binds values and fetchRows()
// reads columns. Z_PK is left out: SQLite assigns it on insertion, and a fetch selects it
// separately in front.
QString columnList(const EntityDescription &entity)
{
    QStringList columns;
    for (const AttributeDescription &attribute : entity.attributes)
        columns.append(attribute.column);
    return columns.join(u", ");
}

// Ends the open transaction, if any, with nothing of it written.
void rollBack(SqliteDatabase &database)
{
    // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail.
    if (!database.inTransaction())
        return;
    try {
        database.exec(u"ROLLBACK"_qs);
    } catch (const StoreError &error) {
        // Not rethrown: the callers still have to put their records and queues back.
        qCWarning(Logger::persistence) << "Rollback failed:" << error.description();
    }
}

} // namespace

ModelContext::ModelContext(std::unique_ptr<SqliteDatabase> database, Schema schema, bool inMemory)
    : m_database(std::move(database))
    , m_schema(std::move(schema))
    , m_inMemory(inMemory)
{ }

// Unsaved changes are discarded, not written.
ModelContext::~ModelContext()
{
    if (m_database && m_database->inTransaction()) {
        try {
            m_database->exec(u"ROLLBACK"_qs);
        } catch (const StoreError &) {
            // Closing the connection rolls back as well.
        }
    }
    // Records may outlive their context; they become plain objects.
    for (auto &[entity, registry] : m_registry) {
        for (auto &[rowId, weak] : registry.records) {
            if (const auto record = weak.lock())
                record->m_context = nullptr;
        }
    }
    // Records waiting for insertion are not registered yet, and remove() unregisters those it
    // deletes; the operations still hold them. A removeWhere operation has no record, hence the
    // null check.
    for (const auto *operations : { &m_written, &m_unwritten }) {
        for (const Operation &operation : *operations) {
            if (operation.record)
                operation.record->m_context = nullptr;
        }
    }
}

// Compares addresses, not names: the description must be the very object the schema lists.
void ModelContext::requireEntity(const EntityDescription &entity) const
{
    if (!m_schema.entities.contains(&entity))
        throw StoreError(StoreError::Code::unknownModel, u"The store has no records of type %1"_qs.arg(entity.name));
}

// Only queues the record; it has no row id until flush() runs the INSERT. Inserting a record this
// context already holds does nothing, so a repeated call does not make a second row.
void ModelContext::insert(const std::shared_ptr<PersistentModel> &record)
{
    if (!record)
        return;
    requireEntity(record->entity());
    if (record->m_context == this && record->m_state != PersistentModel::State::deleted)
        return;
    if (record->m_state != PersistentModel::State::detached) {
        qCWarning(Logger::persistence) << "A record of another context, or a deleted one, cannot be inserted";
        return;
    }
    record->m_context = this;
    record->m_state = PersistentModel::State::inserted;
    record->m_queued = true;
    // The values are read when the INSERT runs, so changes made to the record until then are part
    // of it.
    m_unwritten.push_back({ Operation::Kind::insert, record });
}

// The outcome depends on whether the row exists yet. A waiting insertion is cancelled and the
// record is detached, so it can be inserted again; a stored record is marked deleted and its
// DELETE is queued. A second call for a deleted record does nothing.
void ModelContext::remove(const std::shared_ptr<PersistentModel> &record)
{
    if (!record || record->m_context != this)
        return;
    switch (record->m_state) {
    case PersistentModel::State::inserted: {
        // Never written: forgetting the insert is enough.
        std::erase_if(m_unwritten, [&](const Operation &operation) {
            return operation.kind == Operation::Kind::insert && operation.record == record;
        });
        record->m_state = PersistentModel::State::detached;
        record->m_context = nullptr;
        record->m_queued = false;
        return;
    }
    case PersistentModel::State::persisted:
        // An update queued earlier stays in the queue; execute() passes over it because the state
        // is no longer persisted. The row id is kept, as the DELETE and savedRows() need it.
        record->m_state = PersistentModel::State::deleted;
        unregisterRecord(*record);
        m_unwritten.push_back({ Operation::Kind::remove, record });
        return;
    default:
        return;
    }
}

// Unlike remove(), deletes at once inside the open transaction; the save makes it permanent. An
// empty condition deletes all rows of the entity. The condition becomes part of the SQL text as it
// stands, with its values passed in the bindings.
qint64 ModelContext::removeRows(const EntityDescription &entity, const QString &where, const QVariantList &bindings)
{
    requireEntity(entity);
    // Waiting changes go first, so that the condition is tested against current values and also
    // finds records not yet saved.
    flush();
    // Read after flush(), which may itself open the transaction. True therefore means that the
    // transaction holds nothing but this deletion and can be undone without losing other changes.
    const bool openedHere = !m_inTransaction;
    beginIfNeeded();
    Operation operation { Operation::Kind::removeWhere, nullptr, &entity, where, bindings };
    qint64 removed = 0;
    try {
        removed = execute(operation);
        if (removed == 0 && openedHere) {
            // Nothing matched: no change to save, and no save signal for it.
            m_database->exec(u"ROLLBACK"_qs);
            m_inTransaction = false;
            return 0;
        }
    } catch (const StoreError &) {
        // The deletion failed as a whole; the earlier changes stay and are written again later.
        reviveBeforeRollback(operation.marked);
        rollbackAndRestore();
        reviveAfterRollback(operation.marked);
        throw;
    }
    m_written.push_back(std::move(operation));
    return removed;
}

// Several updates of one record queued before a flush cost one UPDATE: the first to run writes the
// current values and clears m_queued, and execute() skips the rest.
void ModelContext::recordChanged(PersistentModel &record)
{
    record.m_queued = true;
    m_unwritten.push_back({ Operation::Kind::update, record.shared_from_this() });
}

bool ModelContext::hasChanges() const
{
    // After a flush the queue is empty though nothing is saved yet; the open transaction stands
    // for those changes.
    return !m_unwritten.empty() || m_inTransaction;
}

// Searches both lists, because a mere fetch moves a waiting insertion to m_written. A record
// deleted again before the save is left out by its state.
qint64 ModelContext::unsavedInsertions(const EntityDescription &entity) const
{
    qint64 count = 0;
    for (const auto *operations : { &m_written, &m_unwritten }) {
        for (const Operation &operation : *operations) {
            if (operation.kind == Operation::Kind::insert && &operation.record->entity() == &entity
                && operation.record->m_state != PersistentModel::State::deleted)
                ++count;
        }
    }
    return count;
}

// Gives the number of rows as of the last commit. The SELECT also sees this connection's
// uncommitted writes, so they are reversed: with 10 committed rows, 3 inserted and 1 deleted
// since, it returns 12, and 12 + 1 - 3 is 10.
qint64 ModelContext::storedCount(const EntityDescription &entity)
{
    requireEntity(entity);
    // Counted without writing what waits: the open transaction's own writes are taken out again.
    SqliteStatement::Use statement(m_database->cached(u"SELECT count(*) FROM "_qs + entity.table));
    qint64 count = statement->step() ? statement->columnInt64(0) : 0;
    if (m_inTransaction) {
        const SavedRows written = savedRows();
        const RowChanges &changes = written.of(entity);
        count += changes.lost.size() - changes.gained.size();
    }
    return count;
}

void ModelContext::save()
{
    if (const std::optional<SavedRows> rows = commit())
        announce(*rows);
}

// Returns nothing when there was nothing to save. Separate from announce() so that transaction()
// can commit inside its try block and send the signals outside it.
std::optional<ModelContext::SavedRows> ModelContext::commit()
{
    flush();
    if (!m_inTransaction)
        return std::nullopt;
    try {
        m_database->exec(u"COMMIT"_qs);
    } catch (const StoreError &) {
        // The written operations wait again, so a later save can repeat them.
        rollbackAndRestore();
        throw;
    }
    m_inTransaction = false;
    // Has to come before the clear, since the rows are worked out from m_written.
    SavedRows rows = savedRows();
    m_written.clear();
    return rows;
}

// Called with the transaction closed and m_written empty, so a receiver that fetches or changes
// records starts from a settled context. The log is cleared only if rows were deleted, and before
// the signals go out.
void ModelContext::announce(const SavedRows &rows)
{
    if (std::any_of(
            rows.entities.begin(), rows.entities.end(), [](const auto &entry) { return !entry.second.lost.isEmpty(); }))
        eraseDeletedContent();
    Q_EMIT didSaveRows(rows);
    Q_EMIT didSave();
}

// Everything transaction() may change: the changes waiting (written to the open transaction or
// not), the stored records known by their rows, and the state of every record the context holds.
struct ModelContext::Snapshot
{
    // Attribute values are not copied, so restore() leaves them as they are.
    struct RecordState
    {
        // A strong pointer, unlike the registry's, keeps the record alive until restore() has
        // reset it.
        std::shared_ptr<PersistentModel> record;
        PersistentModel::State state;
        qint64 rowId;
        bool queued;
    };
    std::vector<Operation> written;
    std::vector<Operation> unwritten;
    std::unordered_map<const EntityDescription *, Registry> registry;
    std::vector<RecordState> records;
};

// Saves the change together with whatever was waiting before it. If the change or the commit
// throws, restore() returns to the snapshot and the exception goes on to the caller.
void ModelContext::transaction(const std::function<void()> &change)
{
    Snapshot before = snapshot();
    std::optional<SavedRows> rows;
    try {
        change();
        rows = commit();
    } catch (...) {
        restore(before);
        throw;
    }
    // Outside the try block, so that an exception from a receiver does not make restore() reset
    // records that are already committed.
    if (rows)
        announce(*rows);
}

ModelContext::Snapshot ModelContext::snapshot() const
{
    Snapshot taken { m_written, m_unwritten, m_registry, {} };
    std::unordered_set<const PersistentModel *> seen;
    const auto keep = [&](const std::shared_ptr<PersistentModel> &record) {
        if (record && seen.insert(record.get()).second)
            taken.records.push_back({ record, record->m_state, record->m_rowId, record->m_queued });
    };
    for (const auto &[entity, registry] : m_registry) {
        for (const auto &[row, weak] : registry.records)
            keep(weak.lock());
    }
    for (const auto *operations : { &m_written, &m_unwritten }) {
        for (const Operation &operation : *operations) {
            keep(operation.record);
            // Records deleted by condition have left the registry, and their operation names no
            // single record; they are found only here.
            for (const auto &[weak, queued] : operation.marked)
                keep(weak.lock());
        }
    }
    return taken;
}

// The order matters: the records the change reached are collected from the current lists and
// registry and reset first, and only then are those replaced by the snapshot's. The snapshot is
// used up.
void ModelContext::restore(Snapshot &taken)
{
    rollBack(*m_database);
    m_inTransaction = false;

    std::unordered_set<const PersistentModel *> held;
    for (const Snapshot::RecordState &state : taken.records)
        held.insert(state.record.get());
    // The records the change reached that the context did not hold before: those it inserted are
    // plain objects again (a failed save may have dropped the insertion of one it deleted again,
    // leaving it without a row); stored records it fetched or deleted stay the rows they are.
    std::unordered_set<const PersistentModel *> inserted;
    // May hold nulls and repeats, from removeWhere operations, expired pointers and records with
    // several operations; the loop below skips them.
    std::vector<std::shared_ptr<PersistentModel>> reached;
    for (const auto *operations : { &m_written, &m_unwritten }) {
        for (const Operation &operation : *operations) {
            if (operation.kind == Operation::Kind::insert)
                inserted.insert(operation.record.get());
            reached.push_back(operation.record);
            for (const auto &[weak, queued] : operation.marked)
                reached.push_back(weak.lock());
        }
    }
    for (const auto &[entity, registry] : m_registry) {
        for (const auto &[row, weak] : registry.records)
            reached.push_back(weak.lock());
    }
    std::vector<std::shared_ptr<PersistentModel>> fetched;
    std::unordered_set<const PersistentModel *> seen;
    for (const std::shared_ptr<PersistentModel> &record : reached) {
        if (!record || held.contains(record.get()) || !seen.insert(record.get()).second)
            continue;
        unregisterRecord(*record);
        record->m_queued = false;
        if (inserted.contains(record.get()) || record->m_rowId == 0) {
            record->m_state = PersistentModel::State::detached;
            record->m_context = nullptr;
            record->m_rowId = 0;
        } else {
            record->m_state = PersistentModel::State::persisted;
            fetched.push_back(record);
        }
    }

    for (const Snapshot::RecordState &state : taken.records) {
        state.record->m_state = state.state;
        state.record->m_rowId = state.rowId;
        state.record->m_queued = state.queued;
        state.record->m_context = this;
    }
    m_written = std::move(taken.written);
    m_unwritten = std::move(taken.unwritten);
    m_registry = std::move(taken.registry);
    for (const std::shared_ptr<PersistentModel> &record : fetched) {
        // The snapshot's registry does not know these records, so they are added, unless another
        // live object already stands for the row.
        Registry &registry = m_registry[&record->entity()];
        const auto found = registry.records.find(record->m_rowId);
        if (found == registry.records.end() || found->second.expired())
            registerRecord(*record);
    }
    // What had been written to the open transaction before waits again, as after a failed save.
    if (!m_written.empty())
        rollbackAndRestore();
}

void ModelContext::eraseDeletedContent()
{
    // Deleted rows are zeroed in their pages (secure deletion is on for every connection), but
    // the write-ahead log still holds the pages as they were before: what the user deleted must
    // not stay readable there. The deletion itself is saved whatever happens here.
    if (m_inMemory)
        return;
    try {
        m_database->checkpointTruncatingLog();
    } catch (const StoreError &error) {
        qCWarning(Logger::persistence) << "Could not clear deleted records from the write-ahead log:"
                                       << error.description();
    }
}

const ModelContext::RowChanges &ModelContext::SavedRows::of(const EntityDescription &entity) const
{
    // Allocated once and not destroyed, so the reference stays valid even during static
    // destruction. A reference into entities, by contrast, lives only as long as this SavedRows.
    static const RowChanges &none = *new RowChanges;
    const auto found = entities.find(&entity);
    return found == entities.end() ? none : found->second;
}

// Replays m_written in order and nets it out for each row. A row inserted, updated and deleted in
// one transaction ends up in none of the sets; a committed row updated and then deleted is only in
// lost.
ModelContext::SavedRows ModelContext::savedRows() const
{
    SavedRows rows;
    for (const Operation &operation : m_written) {
        const EntityDescription &entity = operation.record ? operation.record->entity() : *operation.entity;
        RowChanges &changes = rows.entities[&entity];
        switch (operation.kind) {
        case Operation::Kind::insert:
            // A record inserted and deleted again in this transaction has no row any more.
            if (operation.record->m_rowId != 0)
                changes.gained.insert(operation.record->m_rowId);
            break;
        case Operation::Kind::update:
            if (!changes.gained.contains(operation.record->m_rowId))
                changes.changed.insert(operation.record->m_rowId);
            break;
        case Operation::Kind::remove: {
            const qint64 row = operation.record->m_rowId;
            changes.changed.remove(row);
            // SQLite can give the key of a deleted last row to the next insertion: if row 9 is
            // deleted and its key reused, 9 is in both lost and gained. Deleting the new record
            // takes 9 out of gained and leaves the old loss standing.
            if (!changes.gained.remove(row))
                changes.lost.insert(row);
            break;
        }
        case Operation::Kind::removeWhere:
            for (const qint64 row : operation.removedRows) {
                changes.changed.remove(row);
                if (!changes.gained.remove(row))
                    changes.lost.insert(row);
            }
            break;
        }
    }
    // The lookup above creates an entry even when the operations cancel out; such entities are not
    // reported.
    std::erase_if(rows.entities, [](const auto &entry) { return entry.second.isEmpty(); });
    return rows;
}

void ModelContext::reviveBeforeRollback(const Revived &records)
{
    // Stored records again before the transaction is undone, so that the changes it wrote for
    // them wait again instead of being dropped with the deletion.
    for (const auto &[weak, queued] : records) {
        if (const auto record = weak.lock(); record && record->m_state == PersistentModel::State::deleted)
            record->m_state = PersistentModel::State::persisted;
    }
}

// The rows exist again, so their records return to the registry from which execute() erased them.
// A record inserted in the undone transaction is in state inserted by now and is passed over; it
// is registered when its INSERT runs again.
void ModelContext::reviveAfterRollback(const Revived &records)
{
    for (const auto &[weak, queued] : records) {
        const auto record = weak.lock();
        if (!record || record->m_state != PersistentModel::State::persisted || record->m_rowId == 0)
            continue;
        registerRecord(*record);
        // Changes made before the deletion and not written yet are still to be written.
        if (queued && !record->m_queued) {
            record->m_queued = true;
            m_unwritten.push_back({ Operation::Kind::update, record });
        }
    }
}

void ModelContext::beginIfNeeded()
{
    if (m_inTransaction)
        return;
    // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so a lock held
    // by another connection shows up here and not halfway through the writes.
    m_database->exec(u"BEGIN IMMEDIATE"_qs);
    m_inTransaction = true;
}

// Leaves the transaction open: this connection sees the changes from now on, and other connections
// cannot write until it ends.
void ModelContext::flush()
{
    if (m_unwritten.empty())
        return;
    size_t done = 0;
    try {
        beginIfNeeded();
        for (; done < m_unwritten.size(); ++done)
            execute(m_unwritten[done]);
    } catch (const StoreError &) {
        rollbackAndRestore();
        throw;
    }
    // Appended in the order of execution, which savedRows() and rollbackAndRestore() rely on.
    m_written.insert(
        m_written.end(), std::make_move_iterator(m_unwritten.begin()), std::make_move_iterator(m_unwritten.end()));
    m_unwritten.clear();
}

// Moves record states on before the commit, so a rollback has to be followed by setting them back.
// Of the callers, only removeRows() uses the returned count.
qint64 ModelContext::execute(Operation &operation)
{
    using Kind = Operation::Kind;
    switch (operation.kind) {
    case Kind::insert: {
        PersistentModel &record = *operation.record;
        const EntityDescription &entity = record.entity();
        QStringList marks;
        // One placeholder per attribute: three attributes give VALUES (?, ?, ?). SQLite numbers
        // parameters from 1, hence i + 1 in the binding.
        marks.fill(u"?"_qs, entity.attributes.size());
        SqliteStatement::Use statement(m_database->cached(
            u"INSERT INTO %1 (%2) VALUES (%3)"_qs.arg(entity.table, columnList(entity), marks.join(u", "))));
        for (qsizetype i = 0; i < entity.attributes.size(); ++i)
            statement->bind(int(i + 1), entity.attributes[i].read(record));
        statement->step();
        // The key SQLite has just assigned; registerRecord() files the record under it, so it is
        // set first.
        record.m_rowId = m_database->lastInsertRowId();
        record.m_state = PersistentModel::State::persisted;
        record.m_queued = false;
        registerRecord(record);
        return 1;
    }
    case Kind::update: {
        PersistentModel &record = *operation.record;
        if (record.m_state != PersistentModel::State::persisted || !record.m_queued)
            return 0; // deleted since, or already written by an earlier operation
        const EntityDescription &entity = record.entity();
        // Writes each attribute, changed or not, since only the fact of a change is recorded. The
        // key takes the placeholder after the last attribute, number 4 for three attributes.
        QStringList assignments;
        for (const AttributeDescription &attribute : entity.attributes)
            assignments.append(attribute.column + u" = ?"_qs);
        SqliteStatement::Use statement(
            m_database->cached(u"UPDATE %1 SET %2 WHERE Z_PK = ?"_qs.arg(entity.table, assignments.join(u", "))));
        for (qsizetype i = 0; i < entity.attributes.size(); ++i)
            statement->bind(int(i + 1), entity.attributes[i].read(record));
        statement->bind(int(entity.attributes.size() + 1), record.m_rowId);
        statement->step();
        record.m_queued = false;
        return 1;
    }
    case Kind::remove: {
        const PersistentModel &record = *operation.record;
        SqliteStatement::Use statement(
            m_database->cached(u"DELETE FROM %1 WHERE Z_PK = ?"_qs.arg(record.entity().table)));
        statement->bind(1, record.m_rowId);
        statement->step();
        return 1;
    }
    case Kind::removeWhere: {
        const EntityDescription &entity = *operation.entity;
        const QString where = operation.where.isEmpty() ? QString() : u" WHERE "_qs + operation.where;
        Registry &registry = m_registry[&entity];
        std::erase_if(registry.records, [](const auto &entry) { return entry.second.expired(); });
        // The operation can run again after a rollback, and keys from the earlier run must not be
        // reported.
        operation.removedRows.clear();
        {
            // The save reports every deleted row, and records of these rows that are in memory
            // learn that they are deleted. Reading the matching keys first is much cheaper than
            // having the deletion return every key.
            SqliteStatement::Use matching(m_database->cached(u"SELECT Z_PK FROM "_qs + entity.table + where));
            matching->bindAll(operation.bindings);
            while (matching->step()) {
                const qint64 row = matching->columnInt64(0);
                operation.removedRows.push_back(row);
                const auto found = registry.records.find(row);
                if (found == registry.records.end())
                    continue;
                if (const auto record = found->second.lock()) {
                    // The flag is remembered so that reviveAfterRollback() can queue the update
                    // again if the deletion fails.
                    operation.marked.emplace_back(record, record->m_queued);
                    record->m_state = PersistentModel::State::deleted;
                    record->m_queued = false;
                }
                // Erased even when the record has expired: SQLite may reuse the key, and the entry
                // must not stand for the new row.
                registry.records.erase(found);
            }
        }
        SqliteStatement::Use statement(m_database->cached(u"DELETE FROM "_qs + entity.table + where));
        // Same condition and bindings as the SELECT, in the same write transaction, so the keys
        // collected above are those of the rows deleted.
        statement->bindAll(operation.bindings);
        statement->step();
        return m_database->changes();
    }
    }
    return 0;
}

// Undoes the transaction but keeps its changes, reduced to what is still needed: insert A, update
// A, update B, update B becomes insert A, update B.
void ModelContext::rollbackAndRestore()
{
    rollBack(*m_database);
    m_inTransaction = false;

    // Everything written in the failed transaction waits again, in its order, ahead of what
    // was not written yet. Records inserted in it get their row again when written.
    std::vector<Operation> restored;
    restored.reserve(m_written.size() + m_unwritten.size());
    std::unordered_set<const PersistentModel *> rewritten;
    for (Operation &operation : m_written) {
        PersistentModel *record = operation.record.get();
        switch (operation.kind) {
        case Operation::Kind::insert:
            // Has to come before the row id is cleared, because the registry is searched by it.
            unregisterRecord(*record);
            record->m_rowId = 0;
            if (record->m_state == PersistentModel::State::deleted) {
                // Inserted and deleted again before the save: neither needs writing.
                record->m_queued = false;
                continue;
            }
            record->m_state = PersistentModel::State::inserted;
            record->m_queued = true;
            rewritten.insert(record);
            break;
        case Operation::Kind::update:
            // A waiting insertion or first update will write the current values, so a further
            // update adds nothing; a deleted record needs none.
            if (record->m_state != PersistentModel::State::persisted || rewritten.contains(record))
                continue;
            record->m_queued = true;
            rewritten.insert(record);
            break;
        case Operation::Kind::remove:
            // The record's insertion was dropped above, so there is no row to delete.
            if (record->m_rowId == 0)
                continue;
            break;
        case Operation::Kind::removeWhere:
            break;
        }
        restored.push_back(std::move(operation));
    }
    for (Operation &operation : m_unwritten) {
        // A deletion that had not run yet can also belong to an insertion dropped above.
        if (operation.kind == Operation::Kind::remove && operation.record->m_rowId == 0)
            continue;
        restored.push_back(std::move(operation));
    }
    m_written.clear();
    m_unwritten = std::move(restored);
}

// Hands over the records one at a time until onRecord returns false. A row whose record is still
// in memory yields that object with the values it has, not read again from the row.
void ModelContext::fetchRows(const EntityDescription &entity, const Query &query, const RowCallback &onRecord)
{
    requireEntity(entity);
    flush();
    QString sql = u"SELECT Z_PK, %1 FROM %2"_qs.arg(columnList(entity), entity.table);
    if (!query.where.isEmpty())
        sql += u" WHERE "_qs + query.where;
    if (!query.orderBy.isEmpty())
        sql += u" ORDER BY "_qs + query.orderBy;
    // SQLite accepts OFFSET only after LIMIT, and a negative limit means none, so an offset of 20
    // alone binds -1 and 20. They follow the query's own bindings: after two of those they are
    // parameters 3 and 4.
    if (query.limit || query.offset > 0)
        sql += u" LIMIT ? OFFSET ?";
    SqliteStatement::Use statement(m_database->cached(sql));
    statement->bindAll(query.bindings);
    if (query.limit || query.offset > 0) {
        statement->bind(int(query.bindings.size() + 1), query.limit ? *query.limit : qint64(-1));
        statement->bind(int(query.bindings.size() + 2), std::max<qint64>(0, query.offset));
    }
    Registry &registry = m_registry[&entity];
    while (statement->step()) {
        const qint64 rowId = statement->columnInt64(0);
        std::shared_ptr<PersistentModel> record;
        if (const auto found = registry.records.find(rowId); found != registry.records.end())
            record = found->second.lock();
        if (!record) {
            record = entity.make();
            // Column 0 is Z_PK, so attribute i is in column i + 1.
            for (qsizetype i = 0; i < entity.attributes.size(); ++i)
                entity.attributes[i].write(*record, statement->column(int(i + 1)));
            record->m_rowId = rowId;
            record->m_context = this;
            record->m_state = PersistentModel::State::persisted;
            registerRecord(*record);
        }
        if (!onRecord(record))
            break;
    }
}

// Uses only the condition of the query: a limit of 10 does not cap the count. Unsaved changes are
// included, unlike in storedCount().
qint64 ModelContext::countRows(const EntityDescription &entity, const Query &query)
{
    requireEntity(entity);
    flush();
    QString sql = u"SELECT count(*) FROM "_qs + entity.table;
    if (!query.where.isEmpty())
        sql += u" WHERE "_qs + query.where;
    SqliteStatement::Use statement(m_database->cached(sql));
    statement->bindAll(query.bindings);
    return statement->step() ? statement->columnInt64(0) : 0;
}

void ModelContext::registerRecord(PersistentModel &record)
{
    Registry &registry = m_registry[&record.entity()];
    registry.records[record.m_rowId] = record.weak_from_this();
    // Entries of destroyed records stay until a sweep. Doubling what is left keeps sweeps rare:
    // 3000 live entries put the next one at 6000, and 100 put it at 1024.
    if (registry.records.size() >= registry.sweepAt) {
        std::erase_if(registry.records, [](const auto &entry) { return entry.second.expired(); });
        registry.sweepAt = std::max<size_t>(1024, registry.records.size() * 2);
    }
}

// Erases the entry only if it points to this very object, since another object may be registered
// for the same row. A record without a row id has no entry.
void ModelContext::unregisterRecord(const PersistentModel &record)
{
    if (record.m_rowId == 0)
        return;
    const auto found = m_registry.find(&record.entity());
    if (found == m_registry.end())
        return;
    const auto entry = found->second.records.find(record.m_rowId);
    if (entry != found->second.records.end() && entry->second.lock().get() == &record)
        found->second.records.erase(entry);
}
