#pragma once

#include <cstdint>
#include <string_view>

namespace debpublish {

// Told what a run is doing, for a person watching it; a pipeline gets none.
class RunProgress {
 public:
  RunProgress() = default;
  virtual ~RunProgress() = default;
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;
  // A request begins: "Uploading hello_1.0-1_amd64.deb", "Adding to main", ...
  virtual void step(std::string_view what) = 0;
  // `sent` of the upload's `total` bytes have gone out.
  virtual void uploaded(std::uint64_t sent, std::uint64_t total) = 0;
  // The run has published `what` ("hello_1.0-1_amd64.deb to s3:main:debian/stable") with
  // `requests` requests; a line that says so stays.
  virtual void published(std::string_view what, int requests) = 0;
  // The run has ended; whatever was shown is taken away, but for the line of published().
  virtual void finish() = 0;
};

}  // namespace debpublish
