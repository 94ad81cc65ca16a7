#pragma once

#include <QList>

#include <algorithm>

namespace NotifyingAssign {

template <class T> bool sameValue(const T &a, const T &b)
{
    return a == b;
}
// Element by element, so that a NaN level never counts as equal, even to itself.
inline bool sameValue(const QList<double> &a, const QList<double> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace NotifyingAssign

// Stores the value in an object's field and emits `changed` only when it differs from the old
// one; whether it did.
template <class Owner, class T> bool assignNotifying(Owner *owner, T &field, const T &value, void (Owner::*changed)())
{
    const bool same = NotifyingAssign::sameValue(field, value);
    field = value;
    if (!same)
        Q_EMIT(owner->*changed)();
    return !same;
}
