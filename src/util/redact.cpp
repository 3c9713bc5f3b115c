#include "util/redact.h"

#include <algorithm>

#include "util/ascii.h"

namespace debpublish {
namespace {

bool isWordByte(char c) { return isAsciiAlnum(static_cast<unsigned char>(c)); }

}  // namespace

Redactor::Redactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
  std::erase(secrets_, std::string());
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

std::string Redactor::redact(std::string_view text) const { return hide(text, false); }

std::string Redactor::redactPrefix(std::string_view text) const { return hide(text, true); }

std::string Redactor::hide(std::string_view text, bool cut) const {
  // hidden_end[i] > i: an occurrence that is shown as "***" starts at i and ends there.
  std::vector<std::size_t> hidden_end(text.size(), 0);
  std::vector<bool> claimed(text.size(), false);
  const auto claim = [&](std::size_t begin, std::size_t end) {
    if (std::any_of(claimed.begin() + static_cast<std::ptrdiff_t>(begin),
                    claimed.begin() + static_cast<std::ptrdiff_t>(end), [](bool b) { return b; })) {
      return false;
    }
    std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(begin),
              claimed.begin() + static_cast<std::ptrdiff_t>(end), true);
    hidden_end[begin] = end;
    return true;
  };
  for (const std::string& secret : secrets_) {
    const bool short_secret = secret.size() < kShortSecret;
    const auto stands_alone = [&](std::size_t begin, std::size_t end) {
      return !short_secret || ((begin == 0 || !isWordByte(text[begin - 1])) &&
                               (end == text.size() || !isWordByte(text[end])));
    };
    for (std::size_t pos = text.find(secret); pos != std::string_view::npos;
         pos = text.find(secret, pos + 1)) {
      const std::size_t end = pos + secret.size();
      if (stands_alone(pos, end) && claim(pos, end)) pos = end - 1;
    }
    if (!cut) continue;
    // The longest proper beginning of the secret that the text ends with.
    for (std::size_t length = std::min(secret.size() - 1, text.size()); length > 0; --length) {
      const std::size_t begin = text.size() - length;
      if (text.substr(begin) == std::string_view(secret).substr(0, length)) {
        if (stands_alone(begin, text.size())) claim(begin, text.size());
        break;
      }
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (hidden_end[pos] > pos) {
      out += "***";
      pos = hidden_end[pos];
    } else {
      out += text[pos++];
    }
  }
  return out;
}

}  // namespace debpublish
