#pragma once

#include "Services/Updates/AppUpdater.h"

#include <QAction>

#include <functional>

// The menu item "Check for Updates…": enabled exactly while the updater can start a check;
// choosing it starts one, and its result is shown through `present`.
class CheckForUpdatesCommand final : public QAction
{
    Q_OBJECT
public:
    using Present = std::function<void(const UpdateCheck &)>;

    CheckForUpdatesCommand(AppUpdater &updater, Present present, QObject *parent = nullptr);
};
