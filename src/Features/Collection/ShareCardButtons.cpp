/*
 * Hands one finished image on in three ways: to a file the user picks, to the clipboard, or to the
 * desktop's image viewer. The constructor connects the buttons and the menu to save(), copyImage()
 * and openInViewer(), which reach the outside world through the members of Environment and report
 * through showMessage(). Both file routes share writePng(). Environment::system() supplies the
 * real dialog, URL handler and clipboard, and a caller may pass others in their place.
 */
#include "Features/Collection/ShareCardButtons.h"

#include "Foundation/PrivateFiles.h"
#include "Platform/Clipboard.h"
#include "Platform/TemporaryFolder.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/MenuStyle.h"
#include "Utilities/PillButton.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

ShareCardButtons::Environment ShareCardButtons::Environment::system()
{
    Environment environment;
    environment.chooseSavePath = [](QWidget *parent, const QString &proposed) {
        return QFileDialog::getSaveFileName(parent, u"Save image"_qs, proposed, u"PNG image (*.png)"_qs);
    };
    environment.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // Held as a plain pointer, so the clipboard must outlive the widgets that use this
    // environment.
    environment.clipboard = &Clipboard::system();
    environment.temporaryFolder = TemporaryFolder::path() + u"/share"_qs;
    return environment;
}

ShareCardButtons::ShareCardButtons(const Milestone::Character &character, const ShareCardContent &content,
    const QImage &image, const Environment &environment, QWidget *parent)
    : QWidget(parent)
    , m_character(character)
    , m_content(content)
    , m_image(image)
    , m_environment(environment)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Returning here leaves the button, menu and message pointers null. The accessors then return
    // null, and message() and showMessage() test for it.
    if (m_image.isNull()) {
        // An explicit hide() lasts: showing the parent later does not bring this widget up.
        hide();
        return;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_share = new PillButton(u"Share"_qs, { Brand::orange, Brand::white, PillButtonStyle::Size::small }, this);
    m_share->setSymbol(u"square.and.arrow.up"_qs);
    m_save = new PillButton(u"Save image"_qs, { Brand::paper, Brand::ink, PillButtonStyle::Size::small }, this);
    m_save->setSymbol(u"arrow.down.to.line"_qs);
    row->addWidget(m_share);
    row->addWidget(m_save);
    column->addLayout(row);

    m_menu = new QMenu(this);
    m_menu->setAccessibleName(u"Share"_qs);
    MenuStyle::apply(*m_menu);
    m_menu->addAction(u"Copy image"_qs, this, &ShareCardButtons::copyImage);
    m_menu->addAction(u"Open in image viewer"_qs, this, &ShareCardButtons::openInViewer);
    // popup() returns at once, and the chosen action calls its slot later. The menu opens 4 points
    // below the button's lower edge.
    connect(m_share, &QAbstractButton::clicked, this,
        [this] { m_menu->popup(m_share->mapToGlobal(QPoint(0, m_share->height() + 4))); });
    connect(m_save, &QAbstractButton::clicked, this, &ShareCardButtons::save);

    m_message = BrandLabel::wrapping(QString(), 12, BrandFont::semibold, 0, Brand::muted, this);
    m_message->setAlignment(Qt::AlignCenter);
    // A hidden label takes no room in the layout, so the line costs height only while it has
    // something to say.
    m_message->hide();
    column->addWidget(m_message);
}

QString ShareCardButtons::fileName(const Milestone::Character &character)
{
    // The identifier goes in unchanged, so it has to be usable in a file name: "fox" gives
    // "tavro-fox.png".
    return u"tavro-"_qs + character.id + u".png"_qs;
}

QString ShareCardButtons::withPngSuffix(const QString &path)
{
    // "card.PNG" stays as it is, and "card.jpg" becomes "card.jpg.png".
    return path.endsWith(u".png"_qs, Qt::CaseInsensitive) ? path : path + u".png"_qs;
}

std::optional<QString> ShareCardButtons::writePng(const QImage &image, const QString &path)
{
    // QSaveFile writes to a temporary file that replaces `path` at commit(). Returning before that
    // discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return file.error() != QFileDevice::NoError ? file.errorString() : u"The image could not be encoded."_qs;
    }
    // Buffered data can still fail to reach the disk at this point, so a successful save() above
    // is not yet a success.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QString ShareCardButtons::message() const
{
    // isHidden() looks at the label's own flag. isVisible() would also be false while a parent is
    // not shown, and the message would seem empty.
    return m_message && !m_message->isHidden() ? m_message->text() : QString();
}

void ShareCardButtons::showMessage(const QString &text, bool failure)
{
    if (!m_message)
        return;
    m_message->setText(text);
    QPalette palette = m_message->palette();
    // Set on each call, as the label would otherwise keep the colour of the message before.
    palette.setColor(QPalette::WindowText, failure ? Brand::danger : Brand::muted);
    m_message->setPalette(palette);
    m_message->setVisible(!text.isEmpty());
}

void ShareCardButtons::save()
{
    if (m_image.isNull() || !m_environment.chooseSavePath)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without a pictures folder the bare file name is proposed, and the dialog decides where to
    // start.
    const QString proposed = (folder.isEmpty() ? QString() : folder + u"/"_qs) + fileName(m_character);
    const QString chosen = m_environment.chooseSavePath(window(), proposed);
    if (chosen.isEmpty())
        return;
    if (const std::optional<QString> failure = writePng(m_image, withPngSuffix(chosen))) {
        showMessage(u"Couldn't save the image: "_qs + *failure, true);
        return;
    }
    // The empty text hides the line, so an earlier failure does not linger after a successful
    // save.
    showMessage(QString(), false);
}

void ShareCardButtons::copyImage()
{
    if (m_image.isNull() || !m_environment.clipboard)
        return;
    // The clipboard is given encoded bytes under a MIME type, so the PNG is built in memory first.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!m_image.save(&buffer, "PNG")) {
        showMessage(u"Couldn't copy the image."_qs, true);
        return;
    }
    m_environment.clipboard->setContents({ { u"image/png"_qs, png } });
    showMessage(u"Image copied."_qs, false);
}

void ShareCardButtons::openInViewer()
{
    if (m_image.isNull() || !m_environment.openUrl)
        return;
    // A folder only this user can read: the picture is theirs until they share it.
    QDir folder(m_environment.temporaryFolder);
    QString reason;
    // Comes before writePng(), because QSaveFile does not create missing folders.
    if (!PrivateFiles::makePrivateFolder(folder.path(), &reason)) {
        showMessage(
            u"Couldn't save the image: the folder "_qs + folder.path() + u" could not be used: "_qs + reason + u"."_qs,
            true);
        return;
    }
    // The name depends on the character alone, so opening the same card again replaces the earlier
    // copy.
    const QString path = folder.filePath(fileName(m_character));
    if (const std::optional<QString> failure = writePng(m_image, path)) {
        showMessage(u"Couldn't save the image: "_qs + *failure, true);
        return;
    }
    // The viewer reads the file in its own time, so the copy stays in place after this returns.
    if (!m_environment.openUrl(QUrl::fromLocalFile(path)))
        showMessage(u"No image viewer is set up to open this."_qs, true);
    else
        showMessage(QString(), false);
}
