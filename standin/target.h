#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A request target split into its path segments and query, percent-decoded.
struct Target {
  std::vector<std::string> segments;  // of the path after its leading "/"
  std::string query_q;                // the value of the query parameter "q"; empty when none
  bool force_replace = false;         // the query holds "forceReplace=1"
  bool as_task = false;               // the query holds "_async=true"
};

Target parseTarget(std::string_view target);

// `text` with every "%XX" replaced by its byte (and, when `plus_is_space`, "+" by a space).
std::string percentDecode(std::string_view text, bool plus_is_space = false);

}  // namespace standin
