#pragma once

#include "util/error.h"

namespace debpublish {

// Reports the outcome of a run: on failure the error's text alone goes to standard output, with
// no line break. Returns the exit status: 0 on success, 1 on failure.
int report(const Error& error);

}  // namespace debpublish
