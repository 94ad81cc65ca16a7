#pragma once

#include <QString>

#include <exception>

// One short sentence for the user about any failure: the description of an error made for the
// user, a sentence of its own for the recogniser hearing no speech and for no connection, and a
// general one for everything else (the recogniser's other reports describe it for the log).
QString friendlyMessage(const std::exception_ptr &error);
