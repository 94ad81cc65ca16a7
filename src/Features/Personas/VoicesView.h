#pragma once

#include "Features/Personas/PersonaDraft.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class AuthClient;
class Clock;
class ModelContext;
class PillButton;
class QMenu;
class ConfirmationDialog;
class QScrollArea;
class QStackedLayout;
class UserDefaults;
class VoiceEditorView;
class VoiceGridView;
class VoiceListModel;

// The Voices tab: every stored voice as a tile in a grid, the Word-for-word choice above it and an
// invitation to create a voice below it. A click uses a voice; a voice of the user's own can be
// edited, copied and deleted, a built-in one copied. While a voice is being created, copied or
// edited the voice editor page takes the place of the gallery; what the editor hands back is
// written to the store here.
class VoicesView final : public QWidget
{
    Q_OBJECT
public:
    // Why the editor page is open.
    struct EditorRequest
    {
        enum class Kind { edit, duplicate, newVoice };
        Kind kind = Kind::newVoice;
        std::shared_ptr<Persona> voice; // none for a new voice
        // "new", or "edit-" / "dup-" and the voice's id in upper-case text.
        QString id() const;
        static EditorRequest edit(const std::shared_ptr<Persona> &voice) { return { Kind::edit, voice }; }
        static EditorRequest duplicate(const std::shared_ptr<Persona> &voice) { return { Kind::duplicate, voice }; }
        static EditorRequest newVoice() { return {}; }
    };

    // `defaults` is handed to the editor page; `clock` dates what the gallery stores. The
    // references must outlive the view.
    VoicesView(AppState &appState, AuthClient &auth, UserDefaults &defaults, ModelContext &context, Clock &clock,
        QWidget *parent = nullptr);
    ~VoicesView() override;

    // --- What the user can do ---
    void useVoice(const std::shared_ptr<Persona> &voice);
    // The tile's edit: a copy for a built-in voice, the voice itself otherwise.
    void editVoice(const std::shared_ptr<Persona> &voice);
    void duplicateVoice(const std::shared_ptr<Persona> &voice);
    // Opens the delete confirmation; nothing is deleted yet.
    void askToDelete(const std::shared_ptr<Persona> &voice);
    // Word for word: stores the raw output mode and leaves the active voice alone.
    void useWordForWord();
    void openEditor(const EditorRequest &request);
    void closeEditor();

    // --- What the gallery writes ---
    // Stores the draft as a new voice of the user's own after every other voice and makes it the
    // active voice; when the save fails, the failure is reported and the active voice stays.
    void create(const PersonaDraft &draft);
    // Writes the draft's eleven settings into the voice and saves.
    void apply(const PersonaDraft &draft, Persona &voice);
    // Deletes the voice awaiting confirmation; when it is the active voice, the first built-in
    // voice (or none) becomes active first.
    void deleteConfirmed();

    // --- State ---
    const std::optional<EditorRequest> &editor() const { return m_editor; }
    std::shared_ptr<Persona> deleting() const { return m_deleting; }
    // Whether a tile shows as the voice in use: not while Word for word is chosen.
    bool isActive(const Persona &voice) const;
    bool wordForWordChosen() const;
    static QString deleteTitle(const Persona *voice);
    static QString deleteMessage();

    // --- The controls, for tests and the gallery ---
    PillButton *newVoiceButton() const { return m_newVoice; }
    PillButton *wordForWordUseButton() const { return m_useRaw; }
    QWidget *wordForWordBanner() const { return m_rawBanner; }
    PillButton *createVoiceButton() const { return m_createVoice; }
    VoiceGridView *grid() const { return m_grid; }
    VoiceListModel *voices() const { return m_model; }
    QScrollArea *scrollArea() const { return m_scroll; }
    VoiceEditorView *editorPage() const;
    ConfirmationDialog *confirmation() const;
    // The tile's menu for a voice (the caller owns it).
    QMenu *makeMenu(const std::shared_ptr<Persona> &voice, QWidget *parent);

private:
    QWidget *buildGallery();
    QWidget *buildWordForWordBanner();
    QWidget *buildCreateBanner();
    void updateChoice();

    AppState &m_appState;
    AuthClient &m_auth;
    UserDefaults &m_defaults;
    ModelContext &m_context;
    Clock &m_clock;

    std::optional<EditorRequest> m_editor;
    std::shared_ptr<Persona> m_deleting;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_gallery = nullptr;
    QScrollArea *m_scroll = nullptr;
    VoiceListModel *m_model = nullptr;
    VoiceGridView *m_grid = nullptr;
    PillButton *m_newVoice = nullptr;
    QWidget *m_rawBanner = nullptr;
    QWidget *m_rawChosen = nullptr;
    QWidget *m_rawOffered = nullptr;
    PillButton *m_useRaw = nullptr;
    PillButton *m_createVoice = nullptr;
    QPointer<VoiceEditorView> m_editorPage;
    QPointer<ConfirmationDialog> m_confirmation;
};
