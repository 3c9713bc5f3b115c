#pragma once

#include <cstdint>
#include <string_view>

#include "app/progress.h"
#include "util/redact.h"

namespace debpublish {

// Shows the steps of a run to whoever watches it (nothing without a RunProgress), and clears
// what it showed when it goes. Each step is one request.
class ShownSteps {
 public:
  ShownSteps(RunProgress* progress, const Redactor& redactor)
      : progress_(progress), redactor_(redactor) {}
  ~ShownSteps();
  ShownSteps(const ShownSteps&) = delete;
  ShownSteps& operator=(const ShownSteps&) = delete;

  // "Uploading hello_1.0-1_amd64.deb": `what` quoted when it is no plain text, secrets hidden.
  // The bytes of a request body that goes out are shown only for a step that `counts_bytes`.
  void step(std::string_view action, std::string_view what, bool counts_bytes = false);
  void uploaded(std::uint64_t sent, std::uint64_t total) const;
  // The run has published `what`, with as many requests as there were steps; secrets hidden.
  void published(std::string_view what) const;

 private:
  RunProgress* progress_;
  const Redactor& redactor_;
  bool counts_bytes_ = false;
  int steps_ = 0;
};

}  // namespace debpublish
