#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace standin {

// What the stand-in server is told on its command line.
struct Options {
  uint16_t port = 0;  // 0: any free port
  std::string dir;    // where the certificates, the uploads and the pool go
  std::string repo = "main";
  std::string folder = "debian";
  std::string distro = "stable";
  // Expected Basic credentials; none expected when both are unset.
  std::optional<std::string> user, password;
  std::optional<std::string> passphrase;  // the publish's passphrase; any when unset
  // How many adds are answered as added but forgotten: none, a number, or every one (unset).
  std::optional<long> lose_added = 0;
  std::map<long, int> fail;  // 1-based request number -> status it is answered with
  std::chrono::milliseconds publish_time{0};  // how long a publish takes
  bool busy_publish_fails = false;            // a publish that meets another one in progress fails
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // why the arguments are wrong; empty when they are right
};

// Reads the arguments after the program name.
ParsedOptions parseOptions(std::span<const char* const> args);

// The text that --help prints.
std::string usage();

}  // namespace standin
