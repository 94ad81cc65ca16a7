#pragma once

#include "Models/RawRepresentable.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

// The navigation state of a window: the tab it shows, the dictation the History tab shows in
// detail, and whether the Settings tab shows the privacy page. Each property notifies only
// when its value changes. Main thread.
class AppRouter : public QObject
{
    Q_OBJECT
public:
    // Each tab's raw value (RawValues below) is also its title and its identity in lists.
    enum class Tab { history, voices, dictionary, collection, settings, account };

    using QObject::QObject;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab)
    {
        if (std::exchange(m_tab, tab) != tab)
            Q_EMIT tabChanged();
    }
    // Absent: the History tab shows the Home screen.
    std::optional<QUuid> selectedSessionID() const { return m_selectedSessionID; }
    void setSelectedSessionID(const std::optional<QUuid> &id)
    {
        if (std::exchange(m_selectedSessionID, id) != id)
            Q_EMIT selectedSessionIDChanged();
    }
    bool showPrivacy() const { return m_showPrivacy; }
    void setShowPrivacy(bool show)
    {
        if (std::exchange(m_showPrivacy, show) != show)
            Q_EMIT showPrivacyChanged();
    }

    // The usual change of tab. Going to History keeps a selected session (callers that show one
    // select it and go there in either order); going to Settings keeps the privacy page open;
    // every other tab clears the session and closes the privacy page.
    void go(Tab target)
    {
        setTab(target);
        if (target != Tab::history)
            setSelectedSessionID(std::nullopt);
        if (target == Tab::settings)
            return;
        setShowPrivacy(false);
    }

Q_SIGNALS:
    void tabChanged();
    void selectedSessionIDChanged();
    void showPrivacyChanged();

private:
    Tab m_tab = Tab::history;
    std::optional<QUuid> m_selectedSessionID;
    bool m_showPrivacy = false;
};

template <> struct RawValues<AppRouter::Tab>
{
    static constexpr std::array cases {
        std::pair { AppRouter::Tab::history, std::u16string_view(u"History") },
        std::pair { AppRouter::Tab::voices, std::u16string_view(u"Voices") },
        std::pair { AppRouter::Tab::dictionary, std::u16string_view(u"Dictionary") },
        std::pair { AppRouter::Tab::collection, std::u16string_view(u"Collection") },
        std::pair { AppRouter::Tab::settings, std::u16string_view(u"Settings") },
        std::pair { AppRouter::Tab::account, std::u16string_view(u"Account") },
    };
};

// Tabs hash as their raw values do.
inline size_t qHash(AppRouter::Tab tab, size_t seed = 0)
{
    return qHash(rawValue(tab), seed);
}
