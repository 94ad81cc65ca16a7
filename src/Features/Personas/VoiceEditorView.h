#pragma once

#include "Features/Personas/PersonaDraft.h"
#include "Foundation/CancelToken.h"
#include "Models/CompositionRequest.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class AuthClient;
class ChoiceChip;
class ColorSwatch;
class GrowingTextField;
class IconPickerView;
class PillButton;
class PlainSymbolButton;
class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class Tile;
class ToggleRow;
class UserDefaults;
class VoiceIconButton;

// The page on which a voice is created, edited, or copied from another: its name, description,
// icon and colour on the left; how it writes (tone, formality, length, clean-up, instructions)
// in the middle; and a live preview of a sample sentence in that voice on the right. It works on
// a draft of its own and never touches the store: Save hands the draft to `onSave` once and then
// calls `onClose`; Cancel, the back button and Escape call `onClose` alone.
//
// The on-device preview follows every change of the style values; the AI preview goes through
// the application's rewriter on request and is offered only to a signed-in user with AI clean-up
// on. Every preview result is tied to the style values and the run it was made for, so a late or
// cancelled one never overwrites a newer one, and closing the page while one runs is safe.
class VoiceEditorView final : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { edit, duplicate, newVoice };

    // `existing`: the voice to edit; else `templateVoice`: the voice to copy; neither: a new voice.
    // `defaults` holds the "aiCleanupEnabled" setting. The three references must outlive the page.
    VoiceEditorView(AppState &appState, AuthClient &auth, UserDefaults &defaults, std::shared_ptr<Persona> existing,
        std::shared_ptr<Persona> templateVoice, std::function<void()> onClose,
        std::function<void(const PersonaDraft &)> onSave, QWidget *parent = nullptr);
    ~VoiceEditorView() override;

    // --- The rules, on plain values ---
    static Mode mode(const Persona *existing, const Persona *templateVoice);
    // The draft a page opens with: the edited voice, else a copy of the template named
    // "<name> Copy", else a new voice. Unknown stored tone, formality or length texts give
    // neutral, inherit and inherit.
    static PersonaDraft initialDraft(const Persona *existing, const Persona *templateVoice);
    // A built-in voice's name, whatever its case and surrounding space, unless it is the edited
    // voice's own stored name, unchanged.
    static bool nameIsReserved(const QString &name, const Persona *existing);
    static bool canSave(const QString &name, const Persona *existing);
    // The footer's message: the reserved-name warning, the empty-name hint, or nothing.
    enum class Validation { none, reserved, empty };
    static Validation validation(const QString &name, const Persona *existing);
    static QString eyebrow(const Persona *existing, const Persona *templateVoice);

    // The preview's sentence, as the user might say it.
    static const QString &sampleUtterance();
    // The seven style values joined by "|": tone, formality, length, the three flags, then the
    // instructions as typed.
    static QString previewKey(const PersonaDraft &draft);
    // The trimmed name, or "Preview" when that is empty.
    static QString previewName(const QString &name);
    static std::shared_ptr<Persona> previewVoice(const PersonaDraft &draft, const QDateTime &now);
    static CompositionRequest previewRequest(const Persona &voice);
    // The note under the preview; `accountService` says whether the build names an account
    // service to sign in to at all.
    static QString previewNote(bool previewIsAI, bool signedIn, bool aiCleanupEnabled, bool accountService = true);

    // --- The page state ---
    Mode mode() const { return mode(m_existing.get(), m_template.get()); }
    // The draft as typed (the name untrimmed).
    const PersonaDraft &draft() const { return m_draft; }
    bool nameIsReserved() const { return nameIsReserved(m_draft.name, m_existing.get()); }
    bool canSave() const { return canSave(m_draft.name, m_existing.get()); }
    QString previewKey() const { return previewKey(m_draft); }
    bool showIcons() const;
    void setShowIcons(bool show);
    QString preview() const { return m_preview; }
    bool previewIsAI() const { return m_previewIsAI; }
    bool isPreviewingAI() const { return m_isPreviewingAI; }
    // Signed in with AI clean-up on: the AI button is there.
    bool offersAIPreview() const;
    QString previewNote() const;

    // Rewrites the sample on the device for the current style values; a run that has been
    // superseded or cancelled by the time it ends writes nothing.
    QCoro::Task<> refreshPreview();
    // Asks the application's rewriter for the sample; returns at once. Only a server's non-empty
    // answer for the style values still on the page is shown, marked AI.
    void previewWithAI();
    // Hands the draft over (name trimmed) and closes; does nothing while the name is refused.
    void save();
    void cancel();

    // --- The controls, for tests and the gallery ---
    QAbstractButton *backButton() const;
    VoiceIconButton *iconButton() const { return m_iconButton; }
    IconPickerView *iconPicker() const;
    QLabel *eyebrowLabel() const { return m_eyebrow; }
    GrowingTextField *nameField() const { return m_nameField; }
    GrowingTextField *summaryField() const { return m_summaryField; }
    QList<ColorSwatch *> swatches() const { return m_swatches; }
    Tile *identityTile() const { return m_identityTile; }
    QList<ChoiceChip *> toneChips() const { return m_toneChips; }
    QList<ChoiceChip *> formalityChips() const { return m_formalityChips; }
    QList<ChoiceChip *> lengthChips() const { return m_lengthChips; }
    QList<ToggleRow *> cleanupRows() const { return m_cleanupRows; }
    QPlainTextEdit *instructionsEditor() const { return m_instructions; }
    QLabel *previewNameLabel() const { return m_previewName; }
    QLabel *previewLabel() const { return m_output; }
    QString badgeText() const;
    PillButton *aiButton() const { return m_aiButton; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *validationLabel() const { return m_validation; }
    PillButton *cancelButton() const { return m_cancel; }
    PillButton *saveButton() const { return m_save; }

Q_SIGNALS:
    // The preview text, its badge, the AI button or the note changed.
    void previewStateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildIdentityTile();
    QWidget *buildStyleTile();
    QWidget *buildPreviewTile();
    QWidget *buildFooter();
    template <typename T>
    QWidget *chips(
        const QString &caption, const QList<std::pair<T, QString>> &options, T &selection, QList<ChoiceChip *> &out);

    // Redraws what follows the draft, and restarts the on-device preview when the style changed.
    void draftChanged();
    void updatePreviewTile();
    void setPreview(const QString &text, bool isAI);
    void setPreviewingAI(bool running);

    AppState &m_appState;
    AuthClient &m_auth;
    UserDefaults &m_defaults;
    std::shared_ptr<Persona> m_existing;
    std::shared_ptr<Persona> m_template;
    std::function<void()> m_onClose;
    std::function<void(const PersonaDraft &)> m_onSave;

    PersonaDraft m_draft;
    QString m_preview;
    bool m_previewIsAI = false;
    bool m_isPreviewingAI = false;

    // The style values the text on show was made for, and the runs under way.
    QString m_shownKey;
    QString m_refreshedKey;
    quint64 m_refreshGeneration = 0;
    quint64 m_aiGeneration = 0;
    std::optional<CancelSource> m_refreshCancel;

    PlainSymbolButton *m_back = nullptr;
    VoiceIconButton *m_iconButton = nullptr;
    QPointer<IconPickerView> m_picker;
    QLabel *m_eyebrow = nullptr;
    GrowingTextField *m_nameField = nullptr;
    GrowingTextField *m_summaryField = nullptr;
    QList<ColorSwatch *> m_swatches;
    Tile *m_identityTile = nullptr;
    QList<ChoiceChip *> m_toneChips;
    QList<ChoiceChip *> m_formalityChips;
    QList<ChoiceChip *> m_lengthChips;
    QList<ToggleRow *> m_cleanupRows;
    QPlainTextEdit *m_instructions = nullptr;
    QHBoxLayout *m_previewHeader = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_previewName = nullptr;
    QLabel *m_output = nullptr;
    PillButton *m_aiButton = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_validationRow = nullptr;
    QLabel *m_validationSymbol = nullptr;
    QLabel *m_validation = nullptr;
    PillButton *m_cancel = nullptr;
    PillButton *m_save = nullptr;
};
