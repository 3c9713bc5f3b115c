/*
 * Writes the error if there is one, else the plan, which is empty unless the run was dry.
 */
#include "app/report.h"

#include <cstdio>

namespace debpublish {

int report(const RunOutcome& outcome, bool to_terminal) {
  const std::string text =
      outcome.error.empty() ? outcome.plan : outcome.error + (to_terminal ? "\n" : "");
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return outcome.error.empty() ? 0 : 1;
}

}  // namespace debpublish
