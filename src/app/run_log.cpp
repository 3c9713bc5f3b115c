/*
 * Turns what happens during a run into single log lines and passes them to a sink. Free functions
 * build the text of a request or a repair decision, and RunLog decides whether a line is wanted
 * under the debug and terminal settings. RunLog's lines reach the sink through write(), which
 * hides the secrets, so the text builders work with raw values.
 */
#include "app/run_log.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "app/progress.h"
#include "client/repo_client.h"
#include "util/units.h"

namespace debpublish {
namespace {

// The next step picks the text; only Finish leaves the first switch, and then the blame tells a
// failure from success.
std::string nextText(const RepairDecision& decision) {
  using Next = RepairDecision::Next;
  switch (decision.next) {
    case Next::Check:
      return "checking that the repository holds each package that the add named";
    case Next::LookAgain:
      return "the repository holds every package: looking again";
    case Next::RepeatFromStart:
      return "the repository lost a package: uploading, adding and publishing again";
    case Next::RepeatUpload:
      return "the upload or the add may pass when made again: uploading, adding and publishing "
             "again";
    case Next::RepeatPublish:
      return "the publish may pass when made again: publishing again";
    case Next::Finish:
      break;
  }
  switch (decision.blame) {
    case Blame::Upload:
      return "giving up with the error of the upload or the add";
    case Blame::Publish:
      return "giving up with the error of the publish";
    case Blame::Check:
      return "giving up with the error of the check";
    case Blame::None:
      break;
  }
  return "the repository holds every package: done";
}

}  // namespace

LogSink standardErrorLog(bool terminal) {
  // The flag is captured by value, so the sink stays usable after this function has returned.
  return [terminal](std::string_view line) {
    std::string text(terminal ? kClearLine : "");
    text += line;
    text += '\n';
    // One call hands over the clearing sequence, the text and the line break together, so other
    // output is less likely to land between them.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
  };
}

std::string requestLine(const RequestRecord& record) {
  std::string line(methodName(record.method));
  line += ' ';
  line += record.url;
  line += " -> ";
  // A status of 0 stands for a request that got no response.
  line += record.status == 0 ? "no response" : statusText(static_cast<int>(record.status));
  line += ", " + humanSize(static_cast<double>(record.sent)) + " sent, ";
  line += humanSize(static_cast<double>(record.received)) + " received in ";
  line += secondsText(record.seconds);
  line += record.reused ? ", reused connection" : ", new connection";
  return line;
}

std::string repairLine(const RepairDecision& decision, int round) {
  std::string line = "round " + std::to_string(round) + ": " + nextText(decision);
  // The conversion to seconds as a double keeps fractions: a wait of 1500 ms adds " in 1.50 s",
  // while a wait of zero adds nothing.
  if (decision.wait.count() > 0) {
    line += " in " + secondsText(std::chrono::duration<double>(decision.wait).count());
  }
  return line;
}

// The check comes first, so without debugging or a sink no line is even built.
void RunLog::request(const RequestRecord& record) const {
  if (debug()) write(requestLine(record));
}

void RunLog::repair(const RepairDecision& decision, int round) const {
  if (debug()) write(repairLine(decision, round));
}

void RunLog::note(std::string_view line) const {
  if ((debug_ || terminal_) && sink_) write(line);
}

void RunLog::warn(std::string_view line) const {
  if (sink_) write(line);
}

// Calling an empty std::function throws, so each caller checks the sink first.
void RunLog::write(std::string_view line) const { sink_(redactor_.redact(line)); }

}  // namespace debpublish
