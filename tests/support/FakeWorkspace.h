#pragma once

#include "Platform/Workspace.h"

// A workspace whose front application a test sets.
class FakeWorkspace final : public Workspace
{
public:
    std::optional<FrontApplication> front;

    std::optional<FrontApplication> frontApplication() const override { return front; }
};
