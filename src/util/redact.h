#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// Hides the run's secrets in a text that is about to be shown. Each occurrence of a secret
// becomes "***", longer secrets first; where a shorter secret overlaps a longer one's occurrence,
// the longer one wins. A secret is found as it is, and in every form that a JSON writer may give
// it inside a quoted text: each stretch of the text between two quotation marks that no backslash
// escapes (or the text's start or end) that holds a backslash is read back as a JSON string
// (readJsonString), and the bytes that wrote an occurrence there become "***", the escapes that
// wrote it whole; the bytes around it are kept as they are. A secret of invalid UTF-8 is also
// found as repairUtf8 gives it. A secret shorter than kShortSecret bytes is hidden only where it
// stands as a word of its own (no ASCII letter or digit right before or after it), so that a
// one-letter password does not turn every such letter of a message into "***".
class Redactor {
 public:
  static constexpr std::size_t kShortSecret = 4;

  Redactor() = default;
  // Empty secrets are dropped.
  explicit Redactor(std::vector<std::string> secrets);

  std::string redact(std::string_view text) const;

  // redact() for the first bytes of a longer text: a secret that the cut ends in the middle of,
  // that is a proper beginning of a secret at the very end (read back, when it stands in a
  // stretch that holds a backslash, with an escape that the cut ends in), is hidden too.
  std::string redactPrefix(std::string_view text) const;

 private:
  std::string hide(std::string_view text, bool cut) const;

  std::vector<std::string> secrets_;  // longest first
};

}  // namespace debpublish
