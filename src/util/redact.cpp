#include "util/redact.h"

#include <algorithm>
#include <utility>

#include "util/ascii.h"
#include "util/json_string.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

bool isWordByte(char c) { return isAsciiAlnum(static_cast<unsigned char>(c)); }

// The stretches of a text to be shown that must be hidden, each claimed once.
class Claims {
 public:
  explicit Claims(std::size_t size) : hidden_end_(size, 0), claimed_(size, false) {}

  std::size_t size() const { return claimed_.size(); }

  // Claims [begin, end) unless a part of it is claimed already.
  void claim(std::size_t begin, std::size_t end) {
    const auto first = claimed_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = claimed_.begin() + static_cast<std::ptrdiff_t>(end);
    if (std::any_of(first, last, [](bool b) { return b; })) return;
    std::fill(first, last, true);
    hidden_end_[begin] = end;
  }

  // `text` with each claimed stretch written as "***".
  std::string shown(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
      if (hidden_end_[pos] > pos) {
        out += "***";
        pos = hidden_end_[pos];
      } else {
        out += text[pos++];
      }
    }
    return out;
  }

 private:
  std::vector<std::size_t> hidden_end_;  // > i: a claimed stretch starts at i and ends there
  std::vector<bool> claimed_;
};

// A stretch of the text that holds a backslash between two quotation marks that no backslash
// escapes (or the start or end of the text), read back as a JSON string's inside: a JSON writer
// may have written a secret there with escapes.
struct EscapedStretch {
  std::size_t offset;
  JsonStringReading reading;
  bool ends_text;
};

std::vector<EscapedStretch> escapedStretches(std::string_view text) {
  std::vector<EscapedStretch> stretches;
  std::size_t start = 0;
  std::size_t backslashes = 0;  // right before `pos`
  bool escaped = false;
  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    if (pos == text.size() || (text[pos] == '"' && backslashes % 2 == 0)) {
      if (escaped) {
        stretches.push_back(
            {start, readJsonString(text.substr(start, pos - start)), pos == text.size()});
      }
      start = pos + 1;
      backslashes = 0;
      escaped = false;
    } else if (text[pos] == '\\') {
      ++backslashes;
      escaped = true;
    } else {
      backslashes = 0;
    }
  }
  return stretches;
}

// For each byte of a text of `size` bytes, the bytes [begin, end) of the escape of `stretches`
// that it belongs to, or of itself when it is in none.
struct EscapeUnits {
  std::vector<std::size_t> begin, end;
};

EscapeUnits escapeUnits(std::size_t size, const std::vector<EscapedStretch>& stretches) {
  EscapeUnits units{std::vector<std::size_t>(size), std::vector<std::size_t>(size)};
  for (std::size_t pos = 0; pos < size; ++pos) {
    units.begin[pos] = pos;
    units.end[pos] = pos + 1;
  }
  for (const EscapedStretch& stretch : stretches) {
    const JsonStringReading& reading = stretch.reading;
    for (std::size_t i = 0; i < reading.text.size(); ++i) {
      const std::size_t from = stretch.offset + reading.from[i];
      const std::size_t to = stretch.offset + reading.to[i];
      for (std::size_t pos = from; pos < to; ++pos) {
        units.begin[pos] = std::min(units.begin[pos], from);
        units.end[pos] = std::max(units.end[pos], to);
      }
    }
  }
  return units;
}

// Claims each occurrence of `secret` in `seen`, which shows the bytes of the text that `range`
// gives for each of its stretches [b, e); with `cut`, when `seen` ends where the text was cut,
// also the longest proper beginning of `secret` that it ends with, up to the end of the text.
template <typename Range>
void claimSecret(std::string_view seen, const std::string& secret, bool cut, Range range,
                 Claims& claims) {
  const bool short_secret = secret.size() < Redactor::kShortSecret;
  const auto stands_alone = [&](std::size_t begin, std::size_t end) {
    return !short_secret || ((begin == 0 || !isWordByte(seen[begin - 1])) &&
                             (end == seen.size() || !isWordByte(seen[end])));
  };
  for (std::size_t pos = seen.find(secret); pos != std::string_view::npos;
       pos = seen.find(secret, pos + 1)) {
    const std::size_t end = pos + secret.size();
    if (!stands_alone(pos, end)) continue;
    const auto [begin_at, end_at] = range(pos, end);
    claims.claim(begin_at, end_at);
  }
  if (!cut) return;
  for (std::size_t length = std::min(secret.size() - 1, seen.size()); length > 0; --length) {
    const std::size_t begin = seen.size() - length;
    if (seen.substr(begin) == std::string_view(secret).substr(0, length)) {
      if (stands_alone(begin, seen.size())) {
        claims.claim(range(begin, seen.size()).first, claims.size());
      }
      break;
    }
  }
}

}  // namespace

Redactor::Redactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
  std::erase(secrets_, std::string());
  // A secret of invalid UTF-8 as a JSON writer or a text repaired for showing gives it.
  const std::size_t given = secrets_.size();
  for (std::size_t i = 0; i < given; ++i) {
    if (std::string repaired = repairUtf8(secrets_[i]); repaired != secrets_[i]) {
      secrets_.push_back(std::move(repaired));
    }
  }
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

std::string Redactor::redact(std::string_view text) const { return hide(text, false); }

std::string Redactor::redactPrefix(std::string_view text) const { return hide(text, true); }

std::string Redactor::hide(std::string_view text, bool cut) const {
  Claims claims(text.size());
  const std::vector<EscapedStretch> stretches = escapedStretches(text);
  // The bytes as they are claim whole escapes too: "***" in place of a part of one would leave
  // the rest to be read as other characters, which may write the secret anew.
  const EscapeUnits units = escapeUnits(text.size(), stretches);
  const auto as_is = [&units](std::size_t begin, std::size_t end) {
    return std::pair{units.begin[begin], units.end[end - 1]};
  };
  for (const std::string& secret : secrets_) {
    // Read back first, so that an occurrence claims the whole escapes that wrote it, before the
    // bytes as they are could claim a part of one.
    for (const EscapedStretch& stretch : stretches) {
      const auto written = [&stretch](std::size_t begin, std::size_t end) {
        return std::pair{stretch.offset + stretch.reading.from[begin],
                         stretch.offset + stretch.reading.to[end - 1]};
      };
      claimSecret(stretch.reading.text, secret, cut && stretch.ends_text, written, claims);
    }
    claimSecret(text, secret, cut, as_is, claims);
  }
  return claims.shown(text);
}

}  // namespace debpublish
