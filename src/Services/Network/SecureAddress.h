#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// An address the program may send to or fetch from: https, or plain http to this computer
// (loopback) only, so nothing leaves the machine unencrypted. None for anything else,
// including text that is not an absolute URL with a host.
std::optional<QUrl> secureAddress(const QString &text);
