#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// Whether the entry name `name` matches the shell-style pattern `pattern`, byte for byte:
// "*" stands for any run of bytes, nothing included, "?" for any one byte, and "[...]" for one
// byte of the set it lists: single bytes and ranges such as "a-z" by byte value, the whole set
// negated by a leading "!" or "^"; a "]" first in the set and a "-" first or last stand for
// themselves. A "\" makes the byte after it stand for itself, in a set too. A "[" without its
// "]" stands for itself. Every byte is an ordinary one: no case folding, and a leading "." is
// matched like any other byte (entry names hold no "/").
bool globMatch(std::string_view pattern, std::string_view name);

// The patterns of a list separated by spaces, tabs, line breaks or commas, in order; empty
// pieces are left out.
std::vector<std::string> splitPatterns(std::string_view list);

// The package chosen in a directory.
struct PackageChoice {
  std::string name;  // the smallest matching entry name in byte order; empty when none matched
  std::vector<std::string> left;  // the other matching names, in byte order
  int error = 0;  // errno of a failed open or read of the directory, 0 when it was read whole
};

// Chooses the entry of `dir` (empty: the working directory) whose name ends in ".deb" and comes
// first in byte order. Entries of every kind match by name alone, hidden ones included. When the
// directory cannot be read to its end, the names read until then are used and `error` tells why.
PackageChoice findPackage(const std::filesystem::path& dir);

// The packages that a list of patterns picks in a directory.
struct PackageMatches {
  // Each match once, in byte order: the directory part of its pattern and the entry name.
  std::vector<std::string> names;
  // The entries named *.deb of the directories looked in that no pattern matched, likewise.
  std::vector<std::string> left{};
  int error = 0;  // as in PackageChoice, for the first directory that could not be read
  // The directory part, with its "/", of the directory whose read failed; empty: `dir` itself.
  std::string error_dir{};
};

// Every entry whose name matches at least one of `patterns` (globMatch), once, in byte order;
// entries of every kind match by name alone. A pattern's part up to its last "/" names the
// directory that the rest is matched in, literally and relative to `dir` (empty: the working
// directory): "out/*.deb" matches out/hello_1.0-1_amd64.deb.
PackageMatches findPackages(const std::filesystem::path& dir,
                            std::span<const std::string> patterns);

}  // namespace debpublish
