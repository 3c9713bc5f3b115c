/*
 * Turns the optional pattern list into the file names of one run, or into a Failure whose text
 * names the directory or the patterns at fault. Without patterns, one package is chosen by
 * findPackage and the others it saw are reported to the log; with patterns, the text is split,
 * matched as a whole and checked against the package limit. Both paths share noPackage for an
 * empty result, which tells an unreadable directory from one that holds no match. The functions
 * keep no state between calls, but the answer depends on the process's working directory at that
 * moment.
 */
#include "app/choose_packages.h"

#include <unistd.h>

#include <cstring>

#include "package/find_package.h"
#include "package/glob.h"
#include "util/error.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// Serves error texts alone, so a failing getcwd gives "." and the message is still produced; a
// path that does not fit in 4096 bytes with its final null takes that way too.
std::string workingDirectory() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return ".";
  // getcwd fills just the front of the buffer: for /srv/build the string shrinks from 4096
  // characters to 10. Without this the remaining null bytes would go into the quoted message.
  path.resize(std::strlen(path.c_str()));
  return path;
}

// Why nothing matched `what`: the directory could not be read (`error`), or no entry matches.
Failure noPackage(int error, std::string_view what) {
  const std::string dir = quote(workingDirectory());
  // A read error takes precedence, because "no entry matches" would be misleading about a
  // directory that could not be listed. The code arrives as a parameter, so the getcwd call above
  // cannot overwrite it as it could errno.
  if (error != 0) {
    return {"cannot read the working directory " + dir + ": " + systemCause(error)};
  }
  return {"no Debian package in the working directory " + dir + ": no entry matches " +
          std::string(what)};
}

// Stays silent when the choice left nothing behind, so a directory with a single package adds no
// line to the log.
void noteChoice(const PackageChoice& choice, const RunLog& log) {
  if (choice.left.empty()) return;
  std::string left;
  for (const std::string& name : choice.left) {
    if (!left.empty()) left += ", ";
    left += name;
  }
  // The count adds the chosen package to those left: with a.deb and b.deb left and c.deb chosen,
  // the note says "of 3 packages". The names left are clipped as one joined text, not one by one.
  log.note("chose " + clipForMessage(choice.name) + " of " +
           std::to_string(choice.left.size() + 1) + " packages, left " + clipForMessage(left) +
           " (PLUGIN_PACKAGES publishes several)");
}

}  // namespace

Result<std::vector<std::string>> choosePackages(std::string_view patterns, const RunLog& log) {
  if (patterns.empty()) {
    PackageChoice choice = findPackage();
    if (choice.name.empty()) return noPackage(choice.error, "*.deb");
    // Has to run before the name is moved into the result, since the note still reads it.
    noteChoice(choice, log);
    return std::vector<std::string>{std::move(choice.name)};
  }
  const std::vector<std::string> list = splitPatterns(patterns);
  // Text such as " , " is not empty and yet gives no pattern. Ending here names that cause,
  // instead of reporting that no entry matched.
  if (list.empty()) return Failure{"PLUGIN_PACKAGES " + quote(patterns) + " names no pattern"};
  PackageMatches matches = findPackages(list);
  // The error code is looked at just when no name was found; one match or more goes on to the
  // limit check.
  if (matches.names.empty()) {
    return noPackage(matches.error, "PLUGIN_PACKAGES " + quote(patterns));
  }
  // Too many matches end the run instead of being cut to the limit, so no package is dropped
  // silently; exactly kPackages names still pass.
  if (matches.names.size() > limits::kPackages) {
    return Failure{"PLUGIN_PACKAGES matches " + std::to_string(matches.names.size()) +
                   " packages; one publish takes at most " + std::to_string(limits::kPackages)};
  }
  // The list is a member of a local object, which a plain return would copy; the explicit move
  // hands over its storage.
  return std::move(matches.names);
}

}  // namespace debpublish
