#pragma once

#include "Features/Dictionary/DictionaryIndex.h"
#include "Models/ModelContext.h"
#include "Models/SessionSupport/SessionSearch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class DictionaryEntry;

// The personal dictionary as a list of entries for the word grid: filtered by the search and
// in the chosen order, fetched lazily.
//
// The view is given a page of rows at a time as it scrolls, and the records of the rows it
// draws are read from the store by page. The first pages come straight from the store in the
// chosen order; meanwhile the DictionaryIndex is read in short slices, and once it is complete
// every search and change of order is worked out in memory. A search before that first reads
// the rest of it. The model follows the store's saves row by row, so a deleted word leaves the
// grid where it was.
class DictionaryModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        SecondLineRole = Qt::UserRole + 1, // QString, empty when there is none
        SecondLineIsPronunciationRole, // bool
        StoreRowRole, // qint64
    };

    explicit DictionaryModel(ModelContext &context, QObject *parent = nullptr);
    ~DictionaryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    DictionarySort sort() const { return m_sort; }
    void setSort(DictionarySort sort);
    // The search as typed; spaces and tabs around it are ignored.
    QString query() const { return m_query; }
    void setQuery(const QString &query);

    // The entry of a row.
    std::shared_ptr<DictionaryEntry> entry(int row) const;
    int rowOf(const DictionaryEntry &entry) const;
    // How many entries the grid holds once scrolled to the end.
    qsizetype matchCount() const;
    // The words of the whole dictionary, lower-cased, whatever the search.
    QSet<QString> existingWords();

    // A change the context holds although its save failed: the grid shows the context. An
    // entry deleted goes at once; an entry edited takes its new place.
    void forget(qint64 storeRow);
    void noteChanged(const std::shared_ptr<DictionaryEntry> &entry);
    // How many entries the dictionary holds, -1 while the index is still being read.
    qsizetype entryCount() const { return m_index.isComplete() ? qsizetype(m_index.size()) : -1; }

    bool isIndexComplete() const { return m_index.isComplete(); }
    void completeIndex();

    // The second line of a chip: the pronunciation when there is one, else the notes, else
    // nothing.
    static QString secondLine(const DictionaryEntry &entry, bool *isPronunciation = nullptr);

    static constexpr int pageSize = 60;
    static constexpr int indexBatch = 2000;

Q_SIGNALS:
    // matchCount() may have changed.
    void contentChanged();

private:
    bool fromStore() const { return !m_index.isComplete(); }
    FetchDescriptor<DictionaryEntry> storeOrder() const;
    std::vector<qint64> rowsFromIndex() const;
    void readStorePage();
    void loadAround(int row) const;
    void remember(const std::shared_ptr<DictionaryEntry> &entry) const;
    void showFromIndex();
    void restart();
    void applyRows(std::vector<qint64> rows, int exposed);
    void onSaved(const ModelContext::SavedRows &rows);
    void readIndexSlice();

    ModelContext &m_context;
    DictionaryIndex m_index;
    DictionarySort m_sort = DictionarySort::alphabetical;
    QString m_query;
    std::optional<SessionSearch::Needle> m_needle;
    // The rows of the grid in order: all of them once the index is complete, else those read
    // from the store so far.
    std::vector<qint64> m_rows;
    int m_exposed = 0; // rows given to the view
    bool m_storeExhausted = false;
    mutable QHash<qint64, std::shared_ptr<DictionaryEntry>> m_records;
    QTimer m_indexTimer;
    QMetaObject::Connection m_saved;
};
