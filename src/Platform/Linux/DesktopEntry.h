#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Desktop entries (applications/<id>.desktop in the XDG data folders), which give an
// application its display name.
namespace DesktopEntry {

// The "Name" of the first of these desktop ids that has an entry, in the user's language where
// the entry has one; none when none of them has an entry.
std::optional<QString> name(const QStringList &desktopIds);

} // namespace DesktopEntry
