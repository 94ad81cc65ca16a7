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
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderView(name, this));
}

void SheetDialog::reject()
{
    if (!m_dismissible)
        return;
    Q_EMIT dismissed();
    QDialog::reject();
}
