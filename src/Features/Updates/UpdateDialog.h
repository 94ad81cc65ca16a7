#pragma once

#include "Services/Updates/AppUpdater.h"

#include <QDialog>

#include <functional>

class BrandLabel;
class PillButton;

// What a check for updates found, told in one small window on paper: a newer version with a
// button to its download page, Tavro being up to date, or the check having failed. Return takes
// the default button (the download page when offered, else closing); Escape closes.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &)>;

    // `openURL` hands the download page to the browser.
    UpdateDialog(const UpdateCheck &result, OpenURL openURL, QWidget *parent = nullptr);

    QString heading() const;
    QString message() const;
    BrandLabel *headingLabel() const { return m_heading; }
    BrandLabel *messageLabel() const { return m_message; }
    // "Open Download Page" when a newer version is offered, else none.
    PillButton *downloadButton() const { return m_download; }
    PillButton *closeButton() const { return m_close; }
    // The button Return takes when the focus is on no other button.
    PillButton *defaultButton() const { return m_download ? m_download : m_close; }

    // Shows the result over `parent` (which may be null), opening pages in the browser.
    static void present(const UpdateCheck &result, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    BrandLabel *m_heading = nullptr;
    BrandLabel *m_message = nullptr;
    PillButton *m_download = nullptr;
    PillButton *m_close = nullptr;
};
