#pragma once

#include "Models/StoreError.h"
#include "Utilities/Sheet.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class BrandLabel;
class DictionaryEntry;
class ErrorLine;
class ModelContext;
class PillButton;
class QLineEdit;
class QVBoxLayout;

// The sheet over the dictionary that adds a word to the personal dictionary or edits one: the
// word as it must be written, how it sounds and notes. Saving trims what was typed, refuses an
// empty word or one the dictionary has already (in any capitals), stores blank optional fields as
// absent, saves the store and closes. Escape cancels; Return saves while saving is allowed.
class DictionaryEntryEditor final : public Sheet
{
    Q_OBJECT
public:
    // Adding (no entry) or editing an entry.
    class Mode
    {
    public:
        static Mode add() { return Mode(nullptr); }
        static Mode edit(std::shared_ptr<DictionaryEntry> entry) { return Mode(std::move(entry)); }
        bool isEdit() const { return bool(m_entry); }
        const std::shared_ptr<DictionaryEntry> &entry() const { return m_entry; }
        // "add", or the edited entry's identifier.
        QString id() const;

    private:
        explicit Mode(std::shared_ptr<DictionaryEntry> entry)
            : m_entry(std::move(entry))
        { }
        std::shared_ptr<DictionaryEntry> m_entry;
    };
    using SaveFailureReporter = std::function<void(const StoreError &)>;

    // `existingWords`: the word of every entry of the dictionary, lower-cased. A failed save is
    // handed to `reportSaveFailure`; the sheet closes all the same and the change stays in the
    // context for its next save.
    DictionaryEntryEditor(ModelContext &context, const Mode &mode, QSet<QString> existingWords,
        SaveFailureReporter reportSaveFailure, QWidget *parent = nullptr);

    const Mode &mode() const { return m_mode; }
    QString trimmedWord() const;
    bool isDuplicate() const;
    bool canSave() const;
    // Validates and writes, then closes; does nothing while saving is not allowed.
    void save();

    // For tests and the gallery.
    QLineEdit *wordField() const { return m_word; }
    QLineEdit *pronunciationField() const { return m_pronunciation; }
    QLineEdit *notesField() const { return m_notes; }
    PillButton *saveButton() const { return m_save; }
    PillButton *cancelButton() const { return m_cancel; }
    ErrorLine *duplicateLine() const { return m_duplicate; }
    BrandLabel *explanation() const { return m_explanation; }
    BrandLabel *title() const { return m_title; }

    static constexpr int sheetWidth = 440;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    ModelContext &m_context;
    Mode m_mode;
    QSet<QString> m_existingWords;
    SaveFailureReporter m_reportSaveFailure;
    QVBoxLayout *m_content;
    BrandLabel *m_title;
    QLineEdit *m_word;
    QLineEdit *m_pronunciation;
    QLineEdit *m_notes;
    ErrorLine *m_duplicate;
    BrandLabel *m_explanation;
    PillButton *m_cancel;
    PillButton *m_save;
};
