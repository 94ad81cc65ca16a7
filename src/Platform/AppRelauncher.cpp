/*
 * Starts a detached copy of the running executable and, as a separate step, asks the current event
 * loop to quit.
 */
#include "Platform/AppRelauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

class ProcessRelauncher final : public AppRelauncher
{
public:
    std::optional<QString> launchNewInstance() override
    {
        QProcess process;
        process.setProgram(QCoreApplication::applicationFilePath());
        // The first argument is the program's own path, which setProgram already supplies.
        process.setArguments(QCoreApplication::arguments().mid(1));
        process.setWorkingDirectory(QDir::currentPath());
        if (process.startDetached())
            return std::nullopt;
        return process.errorString();
    }

    void terminate() override { QCoreApplication::quit(); }
};

} // namespace

AppRelauncher &AppRelauncher::system()
{
    static ProcessRelauncher relauncher;
    return relauncher;
}
