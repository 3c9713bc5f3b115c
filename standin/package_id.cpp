#include "package_id.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "https_server/fd.h"

namespace standin {
namespace {

using testsupport::Fd;

// The standard output of `argv` run without a shell, or none when it could not run or did not
// exit with status 0.
std::optional<std::string> outputOf(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(write_end.get(), 1) < 0 ||
        ::dup2(null_fd, 2) < 0) {
      ::_exit(127);
    }
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  write_end.reset();
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The value of "NAME: value" in control-file text, or empty.
std::string field(std::string_view control, std::string_view name) {
  const std::string start = std::string(name) + ": ";
  for (size_t at = 0; at < control.size();) {
    size_t end = control.find('\n', at);
    if (end == std::string_view::npos) end = control.size();
    const std::string_view line = control.substr(at, end - at);
    if (line.starts_with(start)) return std::string(line.substr(start.size()));
    at = end + 1;
  }
  return {};
}

bool complete(const PackageId& id) {
  return !id.name.empty() && !id.version.empty() && !id.architecture.empty();
}

PackageId fromFileName(std::string_view file_name) {
  if (!file_name.ends_with(".deb")) return {};
  file_name.remove_suffix(4);
  const size_t first = file_name.find('_');
  const size_t second = file_name.find('_', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos || file_name.find('_', second + 1) != std::string::npos) {
    return {};
  }
  PackageId id{std::string(file_name.substr(0, first)),
               std::string(file_name.substr(first + 1, second - first - 1)),
               std::string(file_name.substr(second + 1))};
  return complete(id) ? id : PackageId{};
}

}  // namespace

PackageId readPackageId(const std::string& path, const std::string& file_name) {
  if (const auto control =
          outputOf({"dpkg-deb", "-f", path, "Package", "Version", "Architecture"})) {
    PackageId id{field(*control, "Package"), field(*control, "Version"),
                 field(*control, "Architecture")};
    if (complete(id)) return id;
  }
  return fromFileName(file_name);
}

}  // namespace standin
