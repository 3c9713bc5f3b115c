#pragma once

#include "app/run.h"

namespace debpublish {

// Reports the outcome of a run on standard output: a dry run's plan as it is; on failure the
// error's text, alone when `to_terminal` is false, and followed by a line break when standard
// output is a terminal that a person reads. Returns the exit status: 0 on success, 1 on failure.
int report(const RunOutcome& outcome, bool to_terminal);

}  // namespace debpublish
