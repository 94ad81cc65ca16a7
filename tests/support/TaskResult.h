#pragma once

#include <QCoroTask>

#include <optional>

// Runs a task to its end without waiting for it: `out` is set when it finishes, so a test on
// the fake clock can advance time and look at the result as soon as there is one.
template <typename T> QCoro::Task<> captureResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}
