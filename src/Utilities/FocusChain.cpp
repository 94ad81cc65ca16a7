/*
 * Moves the keyboard focus among the controls of one container, and recognises shortcuts that
 * belong to the whole application. stops() walks the window's focus chain anew on each call, so
 * focusFirst() and cycle() work with the controls as they are at that moment and no list has to be
 * kept up to date.
 */
#include "Utilities/FocusChain.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

QList<QWidget *> FocusChain::stops(QWidget *container)
{
    QList<QWidget *> found;
    // The chain is a ring through the whole window, so the walk also passes widgets outside the
    // container and ends on coming back to it.
    for (QWidget *w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && w->isVisibleTo(container) && w->isEnabled() && !w->focusProxy()
            && (w->focusPolicy() & Qt::TabFocus) && !found.contains(w))
            found.append(w);
    }
    return found;
}

bool FocusChain::focusFirst(QWidget *container)
{
    const QList<QWidget *> found = stops(container);
    if (found.isEmpty())
        return false;
    found.first()->setFocus(Qt::OtherFocusReason);
    return true;
}

void FocusChain::focusFirstWhenShown(QWidget *container)
{
    // Queued behind the layouts' own showing of the new widgets.
    QMetaObject::invokeMethod(
        container, [container] { focusFirst(container); }, Qt::QueuedConnection);
}

void FocusChain::cycle(QWidget *container, bool next)
{
    const QList<QWidget *> found = stops(container);
    if (found.isEmpty())
        return;
    const qsizetype count = found.size();
    const qsizetype current = found.indexOf(QApplication::focusWidget());
    // Adding count - 1 steps back without going negative: with 4 stops, Shift+Tab from 0 gives (0
    // + 3) % 4 = 3. When the focus is on none of the stops, Tab starts at the first and Shift+Tab
    // at the last.
    const qsizetype target = current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    found.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool FocusChain::isApplicationCommand(const QKeyEvent &key)
{
    const QKeySequence pressed(key.keyCombination());
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&pressed](const QWidget *window) {
        const QList<QAction *> actions = window->findChildren<QAction *>();
        return std::any_of(actions.begin(), actions.end(), [&pressed](const QAction *action) {
            return action->shortcutContext() == Qt::ApplicationShortcut && action->isEnabled()
                && action->shortcuts().contains(pressed);
        });
    });
}
