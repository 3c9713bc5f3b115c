#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/repair_decision.h"
#include "client/client_config.h"
#include "util/redact.h"

namespace debpublish {

// Takes one line of a run's log, without its line break.
using LogSink = std::function<void(std::string_view line)>;

// Writes each line with a line break to standard error; on a terminal it first clears the line
// that a meter may be showing there.
LogSink standardErrorLog(bool terminal);

// "POST https://repo.example.test/api/files/hello-1.0-1 -> 200 OK, 1.2 MiB sent, 52 B received
// in 0.31 s, new connection": the method, the URL, the status with its reason phrase ("no
// response" when none came), the bytes of the request and response bodies (humanSize), the time
// with two decimals, and "new connection" or "reused connection".
std::string requestLine(const RequestRecord& record);

// "round 2: ..." for a decision of the repair: what it does next and, when it waits first (before
// a repeat or the second look), the wait with two decimals in seconds.
std::string repairLine(const RepairDecision& decision, int round);

// The log of a run, every line with the run's secrets hidden. With PLUGIN_DEBUG it holds a line
// for each request and each repair decision; notes, such as an upload directory left on the
// server, go to it with PLUGIN_DEBUG or when a person watches on a terminal.
class RunLog {
 public:
  // `sink` may be empty: then nothing is written.
  RunLog(LogSink sink, bool debug, bool terminal, const Redactor& redactor)
      : sink_(std::move(sink)), debug_(debug), terminal_(terminal), redactor_(redactor) {}

  bool debug() const { return debug_ && sink_; }
  void request(const RequestRecord& record) const;
  void repair(const RepairDecision& decision, int round) const;
  void note(std::string_view line) const;
  // A line that the run's user needs while the run goes on: written whatever the settings.
  void warn(std::string_view line) const;

 private:
  void write(std::string_view line) const;

  LogSink sink_;
  bool debug_;
  bool terminal_;
  const Redactor& redactor_;
};

}  // namespace debpublish
