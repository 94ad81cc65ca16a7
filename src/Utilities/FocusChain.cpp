#include "Utilities/FocusChain.h"

#include <QWidget>

QList<QWidget *> FocusChain::stops(QWidget *container)
{
    QList<QWidget *> found;
    for (QWidget *w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && w->isVisibleTo(container) && w->isEnabled() && !w->focusProxy()
            && (w->focusPolicy() & Qt::TabFocus) && !found.contains(w))
            found.append(w);
    }
    return found;
}
