#pragma once

#include <QString>

#include <stdexcept>

// Whether the application starts when the user logs in.
class LoginItem
{
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // A failed change, with its user-facing description.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &description)
            : std::runtime_error(description.toStdString())
            , m_description(description)
        { }
        QString localizedDescription() const { return m_description; }

    private:
        QString m_description;
    };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both throw Error when the change cannot be made.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;

    // An XDG autostart entry, $XDG_CONFIG_HOME/autostart/com.tavro.app.desktop, that starts
    // this executable.
    static LoginItem &system();
};
