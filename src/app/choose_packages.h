#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_log.h"
#include "util/error.h"

namespace debpublish {

// The package files of a run, in byte order. With `patterns` (PLUGIN_PACKAGES) not empty: every
// working-directory entry that one of its patterns matches (splitPatterns, findPackages), at
// most limits::kPackages of them. Otherwise the one that findPackage chooses; when it leaves
// other *.deb entries, `log` is told which one was chosen and which were left.
//
// Fails with `no Debian package in the working directory "DIR": no entry matches *.deb` (or
// `... matches PLUGIN_PACKAGES "PATTERNS"`), `cannot read the working directory "DIR": CAUSE`
// when that is why nothing matched, `PLUGIN_PACKAGES "TEXT" names no pattern` for a list of
// separators alone, and `PLUGIN_PACKAGES matches N packages; one publish takes at most M`.
Result<std::vector<std::string>> choosePackages(std::string_view patterns, const RunLog& log);

}  // namespace debpublish
