#pragma once

#include "Features/Dictionary/DictionaryEntryEditor.h"
#include "Features/Dictionary/DictionaryIndex.h"
#include "Models/StoreError.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BentoSearchField;
class BrandLabel;
class OverlayText;
class DictionaryModel;
class ModelContext;
class PillButton;
class QStackedWidget;
class TextLinkButton;
class WordGrid;

// A capsule that picks one order of the word grid: ink with white text while selected, paper
// with ink text otherwise.
class SortButton final : public QAbstractButton
{
    Q_OBJECT
public:
    SortButton(const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The Dictionary tab: a tile with the count of words and "Add Word", a tile that explains
// "Sounds like", and the words tile with the search, the two orders and the grid of word chips
// (or the empty and no-match states). Chips edit in the entry editor sheet and delete at once.
class DictionaryView final : public QWidget
{
    Q_OBJECT
public:
    using Sort = DictionarySort;
    using SaveFailureReporter = std::function<void(const StoreError &)>;

    // `reportSaveFailure` hears of a save that failed after an add, an edit or a delete; the
    // change stays in the context for its next save and the screen shows it.
    DictionaryView(ModelContext &context, SaveFailureReporter reportSaveFailure, QWidget *parent = nullptr);
    ~DictionaryView() override;

    enum class Content { empty, noMatch, grid };
    Content content() const;
    Sort sort() const;
    void setSort(Sort sort);

    // Opens the editor sheet (window-modal) to add a word or edit the entry of a grid row.
    void openEditor(const DictionaryEntryEditor::Mode &mode);
    void deleteRow(int row);

    // For tests and the gallery.
    DictionaryModel *model() const { return m_model; }
    WordGrid *grid() const { return m_grid; }
    BentoSearchField *searchField() const { return m_search; }
    BrandLabel *countLabel() const { return m_count; }
    PillButton *addButton() const { return m_add; }
    PillButton *addFirstButton() const { return m_addFirst; }
    OverlayText *noMatchLabel() const { return m_noMatch; }
    TextLinkButton *clearSearchButton() const { return m_clearSearch; }
    SortButton *sortButton(Sort sort) const;
    DictionaryEntryEditor *editor() const { return m_editor; }

private:
    QWidget *makeCountTile();
    QWidget *makeExplainerTile();
    QWidget *makeWordsTile();
    QWidget *makeEmptyState();
    QWidget *makeNoMatchState();
    void refresh();
    void refreshCount();
    void reportFailure(const StoreError &error);

    ModelContext &m_context;
    SaveFailureReporter m_reportSaveFailure;
    DictionaryModel *m_model;
    BrandLabel *m_count = nullptr;
    PillButton *m_add = nullptr;
    PillButton *m_addFirst = nullptr;
    BentoSearchField *m_search = nullptr;
    SortButton *m_alphabetical = nullptr;
    SortButton *m_recent = nullptr;
    QStackedWidget *m_content = nullptr;
    WordGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_noMatchState = nullptr;
    OverlayText *m_noMatch = nullptr;
    TextLinkButton *m_clearSearch = nullptr;
    QPointer<DictionaryEntryEditor> m_editor;
    qint64 m_total = 0;
    QMetaObject::Connection m_saved;
};
