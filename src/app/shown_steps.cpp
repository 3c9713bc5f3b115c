/*
 * Passes the steps of a run, redacted, to a RunProgress, and shows nothing when that pointer is
 * null.
 */
#include "app/shown_steps.h"

#include <string>

#include "util/quote.h"

namespace debpublish {

ShownSteps::~ShownSteps() {
  if (progress_ != nullptr) progress_->finish();
}

void ShownSteps::step(std::string_view action, std::string_view what, bool counts_bytes) {
  // Replaced at every step, so uploaded stays silent during a step that did not ask for byte
  // counts.
  counts_bytes_ = counts_bytes;
  ++steps_;
  if (progress_ != nullptr) {
    progress_->step(redactor_.redact(std::string(action) + " " + clipForMessage(what)));
  }
}

void ShownSteps::uploaded(std::uint64_t sent, std::uint64_t total) const {
  if (progress_ != nullptr && counts_bytes_) progress_->uploaded(sent, total);
}

void ShownSteps::published(std::string_view what) const {
  if (progress_ != nullptr) progress_->published(redactor_.redact(what), steps_);
}

}  // namespace debpublish
