#pragma once

#include <cstddef>
#include <string>

// What the rounds of a publish tell their user to do besides their errors.
namespace debpublish {

// Before the error of a publish answered with 404 in a run without PLUGIN_VERIFY, whose add had
// passed: "the package was added to the repository but not published (--dry-run or
// PLUGIN_VERIFY=true checks the publication first)" ("the packages were" for several).
std::string unpublishedHint(std::size_t packages);

// The line on standard error when the server could not sign `in_a_row` publishes in a row
// (limits::kSigningFailuresNoted): "the server could not sign the publication 3 times in a row:
// check PLUGIN_GPG_PASSWORD and the server's signing key; the repair goes on".
std::string signingFailuresLine(int in_a_row);

}  // namespace debpublish
