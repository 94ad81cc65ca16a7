/*
 * Redirects the XDG variables for the whole process while the object lives. The constructor saves
 * the old values before overwriting them, and the destructor puts them back.
 */
#include "support/TemporaryHome.h"

#include <QDir>

namespace {
const char *const kVariables[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" };
}

TemporaryHome::TemporaryHome()
{
    for (const char *name : kVariables)
        m_saved[name] = qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
    const QString base = m_dir.path();
    // These names must match the paths that dataHome() and configHome() build.
    for (const char *sub : { "data", "config", "cache" })
        QDir().mkpath(base + u'/' + QLatin1String(sub));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
}

TemporaryHome::~TemporaryHome()
{
    for (const auto &[name, value] : m_saved) {
        // Null stands for a variable that was not set before.
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}
