/*
 * Turns the outcome of an update check into a small window of fixed size. The constructor does
 * nearly all the work: it picks heading and message by outcome, builds the matching buttons, and
 * measures the height last, once the texts are in the layout. The result itself is not kept, so
 * the labels hold the only copy of the texts and the getters read from them. A static helper
 * creates the window, opens it and leaves it to delete itself.
 */
#include "Features/Updates/UpdateDialog.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/TavryImage.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
// The layout of the application's small sheets: a fixed-width column on paper.
constexpr int sheetWidth = 440;
constexpr int sheetPadding = 28;
constexpr int sectionSpacing = 18;
constexpr int textSpacing = 10;
constexpr int buttonSpacing = 8;
constexpr int faceSize = 44;

const PillButtonStyle primaryPill { Brand::orange, Brand::white, PillButtonStyle::Size::regular, false, true };
const PillButtonStyle secondaryPill { Brand::white, Brand::ink, PillButtonStyle::Size::regular, false, true };

BrandLabel *paragraph(
    const QString &text, qreal size, QFont::Weight weight, qreal tracking, const QColor &color, QWidget *parent)
{
    auto *label = new BrandLabel(text, size, weight, tracking, color, parent);
    // Wrapping makes the label's height depend on its width, which the height calculation at the
    // end of the constructor relies on.
    label->setWordWrap(true);
    return label;
}
} // namespace

UpdateDialog::UpdateDialog(const UpdateCheck &result, OpenURL openURL, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"updateDialog"_qs);
    setWindowTitle(u"Software Update"_qs);
    setAutoFillBackground(true);
    // The palette is changed on a copy and set back. With auto-fill on, its Window colour is what
    // paints the background.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    palette.setColor(QPalette::WindowText, Brand::ink);
    setPalette(palette);

    QString heading;
    QString message;
    switch (result.outcome) {
    case UpdateCheck::Outcome::available:
        heading = u"A new version of Tavro is available"_qs;
        // Both numbers go in through one arg call, so a percent sign in a version is not taken for
        // a placeholder. With 2.1 offered and 2.0 installed it reads "Tavro 2.1 is available; you
        // have 2.0."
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

    auto *face = new TavryImage(TavryImage::Style::face, this);
    face->setFixedSize(faceSize, faceSize);
    m_heading = paragraph(heading, 24, BrandFont::heavy, -0.03, Brand::ink, this);
    m_message = paragraph(message, 13, BrandFont::regular, 0, Brand::muted, this);

    auto *text = new QVBoxLayout;
    text->setSpacing(textSpacing);
    text->addWidget(m_heading);
    text->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    buttons->addStretch();
    // Only this branch creates the download button; for the other outcomes m_download stays null,
    // and callers of downloadButton() must expect that.
    if (result.outcome == UpdateCheck::Outcome::available) {
        m_close = new PillButton(u"Not Now"_qs, secondaryPill, this);
        m_download = new PillButton(u"Open Download Page"_qs, primaryPill, this);
        buttons->addWidget(m_close);
        buttons->addWidget(m_download);
        // The page and the callback are captured by copy, because `result` is only a reference and
        // the click comes after the constructor has returned. The window closes even when no
        // callback was given.
        connect(m_download, &PillButton::clicked, this, [this, page = result.page, openURL] {
            if (openURL)
                openURL(page);
            accept();
        });
    } else {
        m_close = new PillButton(u"OK"_qs, primaryPill, this);
        buttons->addWidget(m_close);
    }
    // "Not Now" and "OK" both reject, so an accepted dialog means the download button was used.
    connect(m_close, &PillButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    layout->setSpacing(sectionSpacing);
    layout->addWidget(face, 0, Qt::AlignLeft);
    layout->addLayout(text);
    layout->addLayout(buttons);
    // Wrapped text asks for the height of its lines at the sheet's width, not at its own guess.
    setFixedSize(sheetWidth, layout->totalHeightForWidth(sheetWidth));
    setAccessibleName(heading);
    setAccessibleDescription(message);
    defaultButton()->setFocus();
}

QString UpdateDialog::heading() const
{
    return m_heading->text();
}

QString UpdateDialog::message() const
{
    return m_message->text();
}

void UpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // A focused button takes Return itself; anywhere else it means the default button.
    if (ReturnKey::isPlain(event)) {
        defaultButton()->click();
        // Stopping here keeps QDialog from handling the same Return a second time.
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateDialog::present(const UpdateCheck &result, QWidget *parent)
{
    auto *dialog = new UpdateDialog(
        result, [](const QUrl &page) { QDesktopServices::openUrl(page); }, parent);
    // open() returns at once, so the dialog must live on the heap; this attribute frees it when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
