#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

// Programs that a run starts as child processes, and the private directory they work in.
namespace debpublish {

// A directory that only its user may enter (mode 0700, under TMPDIR or /tmp), removed with
// everything in it when dropped.
class PrivateDirectory {
 public:
  // `purpose` names the directory ("deb-publish-PURPOSE.XXXXXX") and the error: "cannot make a
  // directory for PURPOSE: CAUSE".
  static Result<PrivateDirectory> make(std::string_view purpose);
  ~PrivateDirectory();
  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the directory.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` to the file `name` (mode 0600); fails with "cannot write PATH: CAUSE".
  Error write(std::string_view name, std::string_view bytes) const;
  // Makes the directory `name` in it; fails with "cannot make PATH: CAUSE".
  Error makeDirectory(std::string_view name) const;

 private:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The full path of the program `name` as PATH finds it (an executable regular file in one of its
// directories, /usr/bin:/bin when PATH is unset); none when no directory holds one.
std::optional<std::string> programOnPath(std::string_view name);

// The bounds of one child process.
struct ChildBounds {
  // From the start until the child and everything in its process group is killed.
  std::chrono::milliseconds wall{0};
  // The address space of the child and of each process it starts (RLIMIT_AS), in bytes.
  std::uint64_t address_space = 0;
  // The most bytes of its output that are kept, half from its start and half from its end; the
  // rest is read and dropped.
  std::size_t kept_bytes = 0;
};

// How a child process ended.
struct ChildRun {
  enum class End {
    Exited,     // `code` is its exit status
    Signalled,  // `code` is the signal that ended it
    TimedOut,   // it ran to ChildBounds::wall and was killed with its process group
  };
  End end = End::Exited;
  int code = 0;
  std::string output{};  // its standard output and standard error together, as they came
};

// Runs `program` (a full path) with `args` (argv[1] on; no shell) and no other environment than
// `env` ("NAME=VALUE"), in the directory `dir`, standard input from /dev/null, in a process group
// of its own, under `bounds`. Fails with "cannot run PROGRAM: CAUSE" when no child could be
// started.
Result<ChildRun> runChild(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& dir,
                          const ChildBounds& bounds);

}  // namespace debpublish
