#pragma once

#include <QString>

// How typed or pasted text becomes a sign-in code: only decimal digits count, each as its ASCII
// digit (so "١٢٣" reads "123"), at most the first six. Spaces, dashes, letters and numeric signs
// that are not decimal digits ("½", "③", "²") are dropped: the backend takes only 0 to 9.
namespace SignInCode {

inline constexpr int length = 6;

QString clean(const QString &text);

} // namespace SignInCode
