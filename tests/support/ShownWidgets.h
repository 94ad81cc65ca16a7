#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWidget>

// What a user sees of this process's own windows, found by the words on screen (a label's or a
// button's text, or a control's accessible name), never by an object name.
namespace ShownWidgets {

inline bool says(const QWidget *widget, const QString &text)
{
    if (widget->accessibleName() == text)
        return true;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text() == text;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text() == text;
    return false;
}

// A visible widget inside `root` (or in any window when null) that says `text`; null when none.
inline QWidget *find(const QString &text, const QWidget *root = nullptr)
{
    const QList<QWidget *> widgets = root ? root->findChildren<QWidget *>() : QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->isVisible() && says(widget, text))
            return widget;
    }
    return nullptr;
}

// A visible dialog other than `except` that shows `text`, a window of its own or a sheet inside a
// window; null when none.
inline QDialog *dialogShowing(const QString &text, const QWidget *except = nullptr)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QList<QDialog *> dialogs = window->findChildren<QDialog *>();
        if (auto *own = qobject_cast<QDialog *>(window))
            dialogs.prepend(own);
        for (QDialog *dialog : std::as_const(dialogs)) {
            if (dialog != except && dialog->isVisible() && find(text, dialog))
                return dialog;
        }
    }
    return nullptr;
}

} // namespace ShownWidgets
