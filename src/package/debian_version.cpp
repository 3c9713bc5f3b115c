#include "package/debian_version.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "util/ascii.h"

namespace debpublish {
namespace {

// The largest epoch that dpkg takes (its int), written without leading zeros.
constexpr std::string_view kLargestEpoch = "2147483647";
constexpr std::string_view kBlanks = " \t\n\v\f\r";

struct VersionParts {
  std::string_view epoch;
  std::string_view upstream;
  std::string_view revision;
};

std::string_view withoutLeadingZeros(std::string_view digits) {
  return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
}

// Compares two runs of digits as the numbers they write; an empty run is 0.
int compareNumbers(std::string_view a, std::string_view b) {
  a = withoutLeadingZeros(a);
  b = withoutLeadingZeros(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// The parts of `text`, or nothing when it is no version.
std::optional<VersionParts> splitVersion(std::string_view text) {
  text = trimmed(text, kBlanks);
  if (text.empty() || text.find_first_of(kBlanks) != std::string_view::npos) return std::nullopt;
  VersionParts parts;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    parts.epoch = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    if (parts.epoch.empty() ||
        parts.epoch.find_first_not_of("0123456789") != std::string_view::npos ||
        compareNumbers(parts.epoch, kLargestEpoch) > 0) {
      return std::nullopt;
    }
  }
  if (const std::size_t hyphen = text.rfind('-'); hyphen != std::string_view::npos) {
    parts.revision = text.substr(hyphen + 1);
    text = text.substr(0, hyphen);
    if (parts.revision.empty()) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  parts.upstream = text;
  return parts;
}

// The weight of the character at `pos` of a run of non-digits, where the run's end weighs 0.
int weightAt(std::string_view run, std::size_t pos) {
  if (pos >= run.size()) return 0;
  const unsigned char c = byteAt(run, pos);
  if (c == '~') return -1;
  if (isAsciiAlpha(c)) return c;
  return c + 256;
}

// The length of the run at the start of `text` whose bytes are digits (or not, by `digits`).
std::size_t runLength(std::string_view text, bool digits) {
  std::size_t length = 0;
  while (length < text.size() && isAsciiDigit(byteAt(text, length)) == digits) ++length;
  return length;
}

// Compares two upstream versions or two revisions.
int compareVersionPart(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    const std::size_t a_text = runLength(a, false);
    const std::size_t b_text = runLength(b, false);
    for (std::size_t i = 0; i < std::max(a_text, b_text); ++i) {
      const int a_weight = weightAt(a.substr(0, a_text), i);
      const int b_weight = weightAt(b.substr(0, b_text), i);
      if (a_weight != b_weight) return a_weight < b_weight ? -1 : 1;
    }
    a.remove_prefix(a_text);
    b.remove_prefix(b_text);
    const std::size_t a_digits = runLength(a, true);
    const std::size_t b_digits = runLength(b, true);
    if (const int order = compareNumbers(a.substr(0, a_digits), b.substr(0, b_digits))) {
      return order;
    }
    a.remove_prefix(a_digits);
    b.remove_prefix(b_digits);
  }
  return 0;
}

}  // namespace

int compareDebianVersions(std::string_view a, std::string_view b) {
  const std::optional<VersionParts> a_parts = splitVersion(a);
  const std::optional<VersionParts> b_parts = splitVersion(b);
  if (!a_parts || !b_parts) {
    if (a_parts || b_parts) return a_parts ? 1 : -1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  if (const int order = compareNumbers(a_parts->epoch, b_parts->epoch)) return order;
  if (const int order = compareVersionPart(a_parts->upstream, b_parts->upstream)) return order;
  return compareVersionPart(a_parts->revision, b_parts->revision);
}

}  // namespace debpublish
