#pragma once

#include "Platform/UserIdentity.h"

#include <QString>

#include <functional>

class QUrl;
class QWidget;
class TavroApp;

// How the main window makes each of its screens. The window calls a factory when that screen
// becomes the content and deletes the screen when another takes its place, so nothing of a
// screen (a search text, a scroll position) outlives a change of tab.
struct MainWindowScreens
{
    using Factory = std::function<QWidget *(QWidget *parent)>;

    Factory home; // History tab, no session selected
    Factory sessionDetail; // History tab, a session selected (it reads which from the router)
    Factory voices;
    Factory dictionary;
    Factory collection;
    Factory privacy; // Settings tab while the router's showPrivacy is set
    Factory settings; // Settings tab otherwise, opened on its shortcuts section
    Factory account;
    // The question about anonymous counts in the banner stack, once setup is complete; none
    // leaves its slot empty.
    Factory helpImproveBanner;
    // Opens the folder a notice names (where a recording that could not be read was kept); none
    // opens it in the desktop's file manager.
    std::function<bool(const QUrl &folder)> openFolder;

    // Every screen a PlaceholderView named after it; no consent banner.
    static MainWindowScreens placeholders();
    // The screens of the running application, made over its long-lived objects; the account
    // screen names `identity` (the user of this computer unless given).
    static MainWindowScreens forApplication(TavroApp &app, UserIdentity identity = UserIdentity());
    // What a screen over the store shows in the running application when there is no store.
    static QWidget *storeUnavailable(QWidget *parent);
    // A factory of a PlaceholderView carrying `name`.
    static Factory placeholder(const QString &name);
};
