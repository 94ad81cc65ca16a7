#pragma once

#include "Platform/LoginItem.h"

#include <QString>

// The XDG autostart entry of one executable in one autostart folder.
class AutostartLoginItem final : public LoginItem
{
public:
    AutostartLoginItem(QString autostartDirectory, QString executable);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    QString entryPath() const;
    // The desktop entry's text: the executable quoted as desktop entries require.
    QString entryText() const;

private:
    QString m_directory;
    QString m_executable;
};
