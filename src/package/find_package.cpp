#include "package/find_package.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>

namespace debpublish {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// Whether `byte` is in the set that starts at pattern[at] (just after "["); gives the position
// after its "]", or none when the set is not closed.
std::optional<std::size_t> matchSet(std::string_view pattern, std::size_t at, unsigned char byte,
                                    bool& in_set) {
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  bool found = false;
  for (bool first = true; at < pattern.size(); first = false) {
    if (pattern[at] == ']' && !first) {
      in_set = found != negated;
      return at + 1;
    }
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    const auto low = static_cast<unsigned char>(pattern[at]);
    ++at;
    auto high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      at += 1;
      if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
      high = static_cast<unsigned char>(pattern[at]);
      ++at;
    }
    if (low <= byte && byte <= high) found = true;
  }
  return std::nullopt;
}

// Whether the one-byte element of `pattern` at `at` ("?", a set, an escaped or a plain byte)
// matches `byte`; `next` is set to the position after it.
bool matchOne(std::string_view pattern, std::size_t at, unsigned char byte, std::size_t& next) {
  switch (pattern[at]) {
    case '?':
      next = at + 1;
      return true;
    case '[': {
      bool in_set = false;
      if (const auto end = matchSet(pattern, at + 1, byte, in_set)) {
        next = *end;
        return in_set;
      }
      break;  // no "]": a plain "["
    }
    case '\\':
      if (at + 1 < pattern.size()) {
        next = at + 2;
        return static_cast<unsigned char>(pattern[at + 1]) == byte;
      }
      break;
    default:
      break;
  }
  next = at + 1;
  return static_cast<unsigned char>(pattern[at]) == byte;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool matchesPackagePattern(std::string_view name) { return name.ends_with(".deb"); }

// Every entry name of `path` (empty: the working directory) but "." and "..", in byte order, and
// the errno of a failed open or read.
PackageMatches listDirectory(const std::filesystem::path& path) {
  PackageMatches listed;
  {
    const DirHandle dir(opendir(path.empty() ? "." : path.c_str()));
    if (!dir) {
      listed.error = errno;
      return listed;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        listed.error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listed.names.emplace_back(name);
    }
  }
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::sort(listed.names.begin(), listed.names.end());
  return listed;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to go on after the last "*" when what follows it fails: the pattern after the star,
  // and the name position that the star takes up to.
  std::optional<std::size_t> star_p;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    std::size_t next = 0;
    if (p < pattern.size() && matchOne(pattern, p, static_cast<unsigned char>(name[n]), next)) {
      p = next;
      ++n;
      continue;
    }
    if (!star_p) return false;
    p = *star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> splitPatterns(std::string_view list) {
  std::vector<std::string> patterns;
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && isSeparator(list[at])) ++at;
    const std::size_t start = at;
    while (at < list.size() && !isSeparator(list[at])) ++at;
    if (at > start) patterns.emplace_back(list.substr(start, at - start));
  }
  return patterns;
}

PackageChoice findPackage(const std::filesystem::path& dir) {
  PackageMatches listed = listDirectory(dir);
  PackageChoice choice;
  choice.error = listed.error;
  for (std::string& name : listed.names) {
    if (!matchesPackagePattern(name)) continue;
    if (choice.name.empty()) {
      choice.name = std::move(name);
    } else {
      choice.left.push_back(std::move(name));
    }
  }
  return choice;
}

PackageMatches findPackages(const std::filesystem::path& dir,
                            std::span<const std::string> patterns) {
  // A pattern's directory part, with its "/", and the pattern of the entry names there.
  const auto part = [](std::string_view pattern) {
    return pattern.substr(0, pattern.rfind('/') + 1);
  };
  std::vector<std::string_view> parts;
  for (const std::string& pattern : patterns) {
    if (std::find(parts.begin(), parts.end(), part(pattern)) == parts.end())
      parts.push_back(part(pattern));
  }
  PackageMatches matches;
  for (const std::string_view in : parts) {
    PackageMatches listed = listDirectory(in.empty() ? dir : dir / in);
    if (listed.error != 0 && matches.error == 0) {
      matches.error = listed.error;
      matches.error_dir = in;
    }
    for (const std::string& name : listed.names) {
      const bool matched = std::any_of(patterns.begin(), patterns.end(), [&](const auto& pattern) {
        return part(pattern) == in && globMatch(std::string_view(pattern).substr(in.size()), name);
      });
      if (matched) {
        matches.names.push_back(std::string(in) + name);
      } else if (matchesPackagePattern(name)) {
        matches.left.push_back(std::string(in) + name);
      }
    }
  }
  // Each directory part is looked in once, so every name is there once.
  std::sort(matches.names.begin(), matches.names.end());
  std::sort(matches.left.begin(), matches.left.end());
  return matches;
}

}  // namespace debpublish
