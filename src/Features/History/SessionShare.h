#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// Where the history's Share sends a session's text. The desktop has no share picker of its own,
// so Share offers the two places every desktop has: a new mail in the user's mail program, and
// a text file.
struct SessionShare
{
    // Opens a URL with the desktop's handler for it; false when nothing opened it.
    using UrlOpener = std::function<bool(const QUrl &)>;
    // Asks where to save a text file; empty when the user cancelled.
    using SavePathChooser = std::function<QString(QWidget *parent)>;

    UrlOpener openUrl = &SessionShare::openWithDesktop;
    SavePathChooser chooseSavePath = &SessionShare::askForSavePath;

    // A new mail whose body is `text`, every character of it escaped.
    static QUrl mailUrl(const QString &text);
    // Writes `text` as UTF-8 to `path` in one piece (the old file stays whole when it fails);
    // gives the reason of a failure.
    static std::optional<QString> writeTextFile(const QString &path, const QString &text);

    static bool openWithDesktop(const QUrl &url);
    // The save dialog, starting in the documents folder with "Dictation.txt".
    static QString askForSavePath(QWidget *parent);
};
