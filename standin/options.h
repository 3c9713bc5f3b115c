#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tree_break.h"

namespace standin {

// What the stand-in server is told on its command line.
struct Options {
  uint16_t port = 0;  // 0: any free port
  std::string dir{};  // where the certificates, the uploads and the pool go
  std::string repo = "main";
  std::string folder = "debian";
  std::string distro = "stable";
  // The storage of the publication: empty for the S3 storage named like the repository, whose
  // publish path carries `folder` as it is; "local" for the server's own; any other its name.
  // Set, `folder` is the publication's prefix, which a publish path writes with "/" as "_" and
  // "_" as "__".
  std::string storage{};
  // Expected Basic credentials; none expected when both are unset.
  std::optional<std::string> user{}, password{};
  std::optional<std::string> passphrase{};  // the publish's passphrase; any when unset
  // How many adds are answered as added but forgotten: none, a number, or every one (unset).
  std::optional<long> lose_added = 0;
  std::map<long, int> fail{};  // 1-based request number -> status it is answered with
  std::chrono::milliseconds publish_time{0};  // how long a publish takes
  bool busy_publish_fails = false;            // a publish that meets another one in progress fails
  uint16_t public_port = 0;            // of the published tree over plain HTTP; 0: any free port
  std::chrono::seconds public_lag{0};  // how long the tree before a publish is still shown
  TreeBreak break_public = TreeBreak::None;  // how the published tree is broken
  // A task asked for while another one waits or runs is refused with 409, as a 1.5 server does;
  // otherwise tasks wait in one queue, as a 1.6 server runs them.
  bool tasks_busy = false;
  // Set: a synchronous add or publish that takes longer is answered 504 after that long, as a
  // proxy in front of a slow server answers, while its work goes on.
  std::optional<std::chrono::seconds> proxy_timeout{};
  // Set: after that many requests the server goes away, as a crashed one does (the next request
  // does its work unanswered, the listening socket and the connections are closed), and listens
  // on the same port again a second later with everything it held.
  std::optional<long> restart_after{};
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // why the arguments are wrong; empty when they are right
};

// The publication that the options name: its storage as the listing shows it ("s3:REPO", "" for
// local, or the storage's name), its prefix as the listing shows it ("." for none), and its name
// in a publish path ("s3:REPO:FOLDER/DISTRO", "debian/stable", ":./stable",
// "filesystem:site:a_b/stable").
std::string listedStorage(const Options& options);
std::string listedPrefix(const Options& options);
std::string publishPathName(const Options& options);

// Reads the arguments after the program name, each an option of the usage: a switch, an option
// with its value in the next argument (which must be no option itself), or --lose-added=N. Fails
// on the first that is none or whose value is wrong: `unknown option "--bogus"`, `--port needs a
// value`, `--passphrase needs a value, not the option "--port"`, `--port needs a number from 0 to
// 65535, not "x"`.
ParsedOptions parseOptions(std::span<const char* const> args);

// The text that --help prints.
std::string usage();

}  // namespace standin
