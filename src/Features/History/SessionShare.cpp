#include "Features/History/SessionShare.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

QUrl SessionShare::mailUrl(const QString &text)
{
    // Escaped by hand: a query item would leave "&", "=" and "+" as they are, and a mail
    // program reads them as the end of the body or as a space.
    return QUrl(u"mailto:?body="_qs + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
}

std::optional<QString> SessionShare::writeTextFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

bool SessionShare::openWithDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QString SessionShare::askForSavePath(QWidget *parent)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QFileDialog::getSaveFileName(
        parent, u"Save as Text File"_qs, QDir(folder).filePath(u"Dictation.txt"_qs), u"Text files (*.txt)"_qs);
}
