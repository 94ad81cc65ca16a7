#pragma once

#include "Features/Collection/ShareCardContent.h"
#include "Models/Milestone.h"

#include <QImage>
#include <QWidget>

#include <functional>

class BrandLabel;
class Clipboard;
class PillButton;
class QMenu;
class QUrl;

// "Share" and "Save image" under a collected character, both handing on one rendered share card.
// With no image there is nothing to hand on, and neither button shows. Linux has no system share
// picker, so "Share" is a menu: copy the image, or open it in the desktop's image viewer.
class ShareCardButtons final : public QWidget
{
    Q_OBJECT
public:
    struct Environment
    {
        // Asks where to save, proposing `proposedPath`; empty when the user cancels.
        std::function<QString(QWidget *parent, const QString &proposedPath)> chooseSavePath;
        // Hands a file to the desktop's handler; false when nothing opened it.
        std::function<bool(const QUrl &url)> openUrl;
        Clipboard *clipboard = nullptr;
        // Where the private copy opened in the image viewer is written.
        QString temporaryFolder;

        static Environment system();
    };

    ShareCardButtons(const Milestone::Character &character, const ShareCardContent &content, const QImage &image,
        const Environment &environment, QWidget *parent = nullptr);

    // "tavro-<id>.png": named by the character's identifier, not its display name.
    static QString fileName(const Milestone::Character &character);
    // The path the user chose, with ".png" added unless it already ends so.
    static QString withPngSuffix(const QString &path);
    // Writes `image` as PNG to `path` all at once: either the new file is complete or the old
    // one is left as it was. Returns the reason on failure.
    static std::optional<QString> writePng(const QImage &image, const QString &path);

    void save();
    void copyImage();
    void openInViewer();

    PillButton *shareButton() const { return m_share; }
    PillButton *saveButton() const { return m_save; }
    QMenu *shareMenu() const { return m_menu; }
    // The line under the buttons: "Image copied." or why something failed; empty when none.
    QString message() const;

private:
    void showMessage(const QString &text, bool failure);

    Milestone::Character m_character;
    ShareCardContent m_content;
    QImage m_image;
    Environment m_environment;
    PillButton *m_share = nullptr;
    PillButton *m_save = nullptr;
    QMenu *m_menu = nullptr;
    BrandLabel *m_message = nullptr;
};
