#pragma once

#include "Services/Updates/AppUpdater.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// What a check for updates found, told in one small window: a newer version with a button to
// its download page, Tavro being up to date, or the check having failed.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &)>;

    // `openURL` hands the download page to the browser.
    UpdateDialog(const UpdateCheck &result, OpenURL openURL, QWidget *parent = nullptr);

    QString heading() const;
    QString message() const;
    // "Open Download Page" when a newer version is offered, else none.
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *closeButton() const { return m_close; }

    // Shows the result over `parent` (which may be null), opening pages in the browser.
    static void present(const UpdateCheck &result, QWidget *parent);

private:
    QLabel *m_heading = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_close = nullptr;
};
