#pragma once

#include "Models/ModelContext.h"
#include "Models/Persona.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// Every stored voice in gallery order (ascending sortOrder, then the order they were stored in),
// for the voices grid. It reads the store a page at a time as the page is scrolled, and follows
// the store's saves row by row: a created voice appears, a changed one redraws, a deleted one goes,
// without a reset, so the grid keeps its place and its current tile.
class VoiceListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { VoiceIdRole = Qt::UserRole + 1 };

    explicit VoiceListModel(ModelContext &context, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Whether voices remain past the pages read, and reading the next page. The grid's page asks
    // as it scrolls; this is not Qt's canFetchMore, with which a view that never scrolls itself
    // would read every page at once.
    bool hasMore() const { return !m_exhausted; }
    void readMore();

    std::shared_ptr<Persona> voice(int row) const;
    // The row of a loaded voice, -1 when it is not loaded (yet).
    int rowOf(const QUuid &id) const;

    // The place a new voice takes: the largest sortOrder stored plus 10, or 10 with none stored.
    static qint64 nextSortOrder(ModelContext &context);
    // The first built-in voice in gallery order, or none.
    static std::shared_ptr<Persona> firstBuiltIn(ModelContext &context);

    static constexpr int pageSize = 40;

private:
    struct Row
    {
        qint64 sortOrder;
        qint64 storeRow;
        std::shared_ptr<Persona> voice;
        bool before(qint64 order, qint64 row) const
        {
            return sortOrder < order || (sortOrder == order && storeRow < row);
        }
    };
    static Row rowFor(const std::shared_ptr<Persona> &voice);
    void readPage();
    void onSaved(const ModelContext::SavedRows &rows);
    void insertSorted(const std::shared_ptr<Persona> &voice);

    ModelContext &m_context;
    std::vector<Row> m_rows;
    bool m_exhausted = false;
};
