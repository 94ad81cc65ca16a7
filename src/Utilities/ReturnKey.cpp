/*
 * Tells a plain press of Return or Enter from other key events and turns it into a button click.
 */
#include "Utilities/ReturnKey.h"

#include <QAbstractButton>
#include <QKeyEvent>

bool ReturnKey::isPlain(const QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so a test for no modifiers alone would refuse it.
    const bool plain = event->modifiers() == Qt::NoModifier
        || (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    // Ignoring repeats keeps a held key from clicking again and again.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain && !event->isAutoRepeat();
}

bool ReturnKey::clickOn(QAbstractButton &button, const QKeyEvent *event)
{
    if (!isPlain(event))
        return false;
    button.click();
    return true;
}
