// The response heads of a transfer: whatever lines a server sends, the final head counts as
// complete exactly when a status line other than 1xx was followed by a blank line with no status
// line between them, and the fields it keeps come trimmed, from that head alone; lines after it
// (trailers) change nothing, and a line that addLine refuses ends the transfer.
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "client/answer.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool trimmed(const std::optional<std::string>& value) {
  return !value || value->empty() || (!isBlank(value->front()) && !isBlank(value->back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  debpublish::ResponseHeads heads;
  bool started = false;
  bool final_head = false;  // the head being read has a status line other than 1xx
  bool complete = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line =
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::optional<std::string> location_before = heads.location();
    const std::optional<std::string> encoding_before = heads.contentEncoding();
    const bool trailer = complete;
    if (!heads.addLine(line)) {
      fuzz::require(!trailer, "a trailer is never refused");
      break;
    }
    if (trailer) {
      fuzz::require(heads.finalComplete() && heads.location() == location_before &&
                        heads.contentEncoding() == encoding_before,
                    "a trailer changes nothing");
      continue;
    }
    if (line.starts_with("HTTP/")) {
      const std::size_t space = line.find(' ');
      started = true;
      final_head = space == std::string_view::npos || !line.substr(space + 1).starts_with('1');
      complete = false;
    } else if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      if (started && final_head) complete = true;
    }
    fuzz::require(heads.started() == started, "a status line starts the heads");
    fuzz::require(heads.finalComplete() == complete,
                  "only a blank line after a final status line completes the head");
    fuzz::require(trimmed(heads.location()) && trimmed(heads.contentEncoding()),
                  "kept fields are trimmed");
    if (line.starts_with("HTTP/")) {
      fuzz::require(!heads.location() && !heads.contentEncoding(),
                    "a new head forgets the fields of the one before");
    }
  }
  return 0;
}
