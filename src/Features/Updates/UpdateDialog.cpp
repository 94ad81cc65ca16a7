#include "Features/Updates/UpdateDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateDialog::UpdateDialog(const UpdateCheck &result, OpenURL openURL, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"updateDialog"_qs);
    setWindowTitle(u"Software Update"_qs);

    QString heading;
    QString message;
    switch (result.outcome) {
    case UpdateCheck::Outcome::available:
        heading = u"A new version of Tavro is available"_qs;
        message = u"Tavro %1 is available; you have %2. Download it from its page and install it the way you "
                  "installed Tavro."_qs.arg(result.version, result.currentVersion);
        break;
    case UpdateCheck::Outcome::current:
        heading = u"You're up to date"_qs;
        message = u"Tavro %1 is the newest version available."_qs.arg(result.currentVersion);
        break;
    case UpdateCheck::Outcome::failed:
        heading = u"Couldn't check for updates"_qs;
        message = u"The update information could not be loaded. Check your connection and try again later."_qs;
        break;
    }

    m_heading = new QLabel(heading, this);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    m_heading->setFont(headingFont);
    m_message = new QLabel(message, this);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(320);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    if (result.outcome == UpdateCheck::Outcome::available) {
        m_close = new QPushButton(u"Not Now"_qs, this);
        m_download = new QPushButton(u"Open Download Page"_qs, this);
        m_download->setAccessibleName(u"Open Download Page"_qs);
        m_download->setDefault(true);
        buttons->addWidget(m_close);
        buttons->addWidget(m_download);
        connect(m_download, &QPushButton::clicked, this, [this, page = result.page, openURL] {
            if (openURL)
                openURL(page);
            accept();
        });
    } else {
        m_close = new QPushButton(u"OK"_qs, this);
        m_close->setDefault(true);
        buttons->addWidget(m_close);
    }
    m_close->setAccessibleName(m_close->text());
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    setAccessibleName(heading);
    setAccessibleDescription(message);
    (m_download ? m_download : m_close)->setFocus();
}

QString UpdateDialog::heading() const
{
    return m_heading->text();
}

QString UpdateDialog::message() const
{
    return m_message->text();
}

void UpdateDialog::present(const UpdateCheck &result, QWidget *parent)
{
    auto *dialog = new UpdateDialog(
        result, [](const QUrl &page) { QDesktopServices::openUrl(page); }, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
