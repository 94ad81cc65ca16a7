#include "Features/Placeholders/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderView::PlaceholderView(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(name, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

SheetDialog::SheetDialog(const QString &name, bool dismissible, QWidget *parent)
    : QDialog(parent, Qt::Sheet)
    , m_dismissible(dismissible)
{
    setObjectName(name);
    // A stand-in offers nothing that could satisfy the condition that presents it, so it
    // neither blocks the main window and its menus nor refuses to close.
    setWindowModality(Qt::NonModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderView(name, this));
}

void SheetDialog::reject()
{
    if (m_dismissible)
        Q_EMIT dismissed();
    QDialog::reject();
}
