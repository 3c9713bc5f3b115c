/*
 * Words two messages from a count; whether a message is due is left to the caller.
 */
#include "app/publish_hints.h"

namespace debpublish {

std::string unpublishedHint(std::size_t packages) {
  // Only a count of 1 takes the singular; 0 would read as the plural.
  return std::string(packages == 1 ? "the package was" : "the packages were") +
         " added to the repository but not published (--dry-run or PLUGIN_VERIFY=true checks "
         "the publication first)";
}

std::string signingFailuresLine(int in_a_row) {
  return "the server could not sign the publication " + std::to_string(in_a_row) +
         " times in a row: check PLUGIN_GPG_PASSWORD and the server's signing key; the repair "
         "goes on";
}

}  // namespace debpublish
