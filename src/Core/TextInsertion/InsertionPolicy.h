#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// How dictated text is prepared for the application it goes into: line endings made uniform,
// control characters removed, and for terminals one line, so that a dictated line break never
// runs a command.
class InsertionPolicy
{
public:
    InsertionPolicy() = delete;

    // Desktop ids and window classes (instance and class parts) of the common terminals.
    // Matching is exact and case-sensitive.
    static const QSet<QString> &terminalIdentifiers();
    // Whether any of an application's identifiers names a terminal.
    static bool isTerminal(const QStringList &identifiers);
    // Whether the application is a terminal of the xterm family (XTerm, UXTerm, rxvt, rxvt-unicode),
    // which pastes with Shift+Insert from the PRIMARY selection and has no paste key for the
    // clipboard.
    static bool pastesPrimarySelection(const QStringList &identifiers);

    // The text ready for the application with these identifiers (none when unknown).
    static QString clean(const QString &text, const QStringList &identifiers);
};
