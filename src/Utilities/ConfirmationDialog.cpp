/*
 * Asks a yes-or-no question in a window-modal sheet and reports the answer as the dialog's
 * accepted or rejected result. The constructor builds the labels and pills and wires them to
 * accept() and reject(); after that, only key presses run code of this class. The kind given at
 * construction decides the action pill's fill, which pill has the first focus and whether Return
 * is handled for the sheet as a whole.
 */
#include "Utilities/ConfirmationDialog.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContentHeight.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
constexpr int padding = 24;
constexpr int textSpacing = 8;
constexpr int buttonsAbove = 20;
constexpr int buttonSpacing = 8;
} // namespace

ConfirmationDialog::ConfirmationDialog(
    const QString &title, const QString &message, const QString &action, QWidget *parent, Action kind)
    : Sheet(parent)
    , m_kind(kind)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);

    m_title = BrandLabel::wrapping(title, 18, BrandFont::heavy, -0.02, Brand::ink, this);
    m_message = BrandLabel::wrapping(message, 13, BrandFont::regular, 0, Brand::muted, this);
    m_cancel = new PillButton(u"Cancel"_qs, { Brand::white, Brand::ink, PillButtonStyle::Size::regular }, this);
    const QColor fill = kind == Action::destructive ? Brand::danger : Brand::ink;
    m_action = new PillButton(action, { fill, Brand::white, PillButtonStyle::Size::regular }, this);
    connect(m_cancel, &PillButton::clicked, this, &QDialog::reject);
    connect(m_action, &PillButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    // The stretch takes all the spare width, which pushes both pills to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The gaps differ, so the layout adds none itself and each is an item of its own: 8 between
    // the texts, 20 above the pills.
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(textSpacing);
    layout->addWidget(m_message);
    layout->addSpacing(buttonsAbove);
    layout->addLayout(buttons);
    // Neither the title nor the message is ever cut.
    ContentHeight::follow(this, width);

    setAccessibleName(title);
    setAccessibleDescription(message);
    setInitialFocus(kind == Action::destructive ? m_cancel : m_action);
}

QString ConfirmationDialog::title() const
{
    return m_title->text();
}

QString ConfirmationDialog::message() const
{
    return m_message->text();
}

void ConfirmationDialog::keyPressEvent(QKeyEvent *event)
{
    // A focused button has taken Return already; elsewhere it is the plain action's.
    if (m_kind == Action::plain && ReturnKey::isPlain(event)) {
        // Going through click() ends in the same accept() as the mouse does, and returning keeps
        // Sheet from handling the key as well.
        m_action->click();
        return;
    }
    Sheet::keyPressEvent(event);
}
