#pragma once

#include "Features/Onboarding/OnboardingFrame.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class AppState;
class ModelContext;
class Persona;

// The choices of the setup's voice step: "Word for word", "Just tidy up", then every stored
// voice by its sort order. The voices are read from the store a page at a time, as the list
// asks for more, so a store of many voices costs only what is on screen.
class VoiceChoiceModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        SampleRole = Qt::UserRole + 1,
        SymbolRole,
        SymbolInkRole,
        SymbolBackgroundRole,
        SelectedRole,
    };
    static constexpr int fixedRows = 2;
    static constexpr int wordForWordRow = 0;
    static constexpr int tidyRow = 1;
    static constexpr qint64 pageSize = 60;

    // The spoken sample, and what each built-in voice makes of it.
    static QString spokenSample();
    static QString tidySample();
    static const QHash<QString, QString> &voiceExamples();

    explicit VoiceChoiceModel(AppState &appState, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The voice of a row; null for the two fixed rows.
    std::shared_ptr<Persona> voice(int row) const;
    bool isSelected(int row) const;
    // The marked row among those read so far, or -1.
    int selectedRow() const;
    // What a click on the row does: word for word stores "raw" every time; the others choose
    // the voice, or none.
    void choose(int row);

private:
    void reload();
    QList<std::shared_ptr<Persona>> fetchPage(qint64 offset) const;
    void attachStore();
    void selectionChanged();

    AppState &m_appState;
    QPointer<ModelContext> m_context;
    QList<std::shared_ptr<Persona>> m_voices;
    qint64 m_total = 0;
};

// Draws a choice as a white card: the symbol on its tile, the title, the selection mark, and
// the sample line under them; ringed in ink when chosen. Each cell is half the list's width, and
// holds its card and its share of the gaps between the cards.
class VoiceCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit VoiceCardDelegate(QListView *view);

    static constexpr int minimumHeight = 104;
    static constexpr int spacing = 10;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    int cellWidth() const;
    int cardWidth() const;
    // Where the card of `row` lies in its cell.
    static QRectF cardRect(const QRect &cell, int row);

private:
    QListView *m_view;
};

// The grid of choice cards: two columns, scrolling within the room its step leaves it. The arrows
// move between cards and Space chooses one; the cards carry the selected state of the marked
// choice. The keyboard first comes in on the marked card, and there is a current card only while
// the list has the keyboard.
class VoiceCardList final : public QListView
{
    Q_OBJECT
public:
    VoiceCardList(VoiceChoiceModel *model, QWidget *parent = nullptr);

    VoiceChoiceModel *choices() const { return m_model; }

    // A row of cards at least; beyond that it takes the room its step leaves it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // No place at all while the list is not on screen (its step is not the one shown): assistive
    // technology, which asks each card where it is to tell whether it shows, then reads none of
    // them as showing.
    QRect visualRect(const QModelIndex &index) const override;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex &index, const QEvent *event = nullptr) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void syncSelection();

    VoiceChoiceModel *m_model;
};

// Step 5: how dictated text is written: word for word, tidied, or in one of the voices.
class OnboardingVoiceStep final : public OnboardingPage
{
    Q_OBJECT
public:
    explicit OnboardingVoiceStep(AppState &appState, QWidget *parent = nullptr);

    VoiceCardList *cards() const { return m_cards; }
    VoiceChoiceModel *choices() const { return m_cards->choices(); }

private:
    VoiceCardList *m_cards;
};
