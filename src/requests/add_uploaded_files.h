#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/repo_client.h"
#include "util/error.h"
#include "util/limits.h"
#include "util/redact.h"

namespace debpublish {

// Whether `part` is a non-empty package name, version or architecture of the bytes that
// isPackageRef allows in it.
bool isPackageName(std::string_view part);
bool isPackageVersion(std::string_view part);
bool isArchitecture(std::string_view part);

// Whether `ref` is a package reference that the check after a publish may ask for:
// NAME_VERSION_ARCH, at most limits::kPackageRef bytes, three non-empty parts joined by "_" whose
// bytes are those Debian allows: a package name of a-z, 0-9, "+", "-" and "."; a version of
// A-Z, a-z, 0-9, ".", "+", "~", ":" and "-"; an architecture of a-z, 0-9 and "-".
bool isPackageRef(std::string_view ref);

// The failure that an answer to the add request shows: when it is a JSON object whose
// "FailedFiles" is a non-empty array and a text of "Report"'s "Warnings" says "conflict in package
// REF" (the repository holds REF with other content), "the repository already holds REF with
// other content: raise the version, or set PLUGIN_REPLACE=true to replace it", each such REF
// joined with ", ", secrets hidden, through shownPlainOrQuoted; otherwise "server added nothing: ",
// or "server added only some files: " when "Report"'s "Added" is a non-empty array, and then the
// texts of "Report"'s "Warnings" joined with "; ", or, when there are none, the failed files joined
// with ", ", secrets hidden, through shownPlainOrQuoted. Invalid UTF-8 in the answer is repaired
// first (U+FFFD for each byte that starts no valid sequence). An item that is no string shows as
// its compact JSON text when it nests at most limits::kShownDepth levels deep, else as its JSON
// type ("array", "object"). An answer that nests too deep gives readJsonAnswer's failure. Otherwise
// (no JSON, no such member, an empty array) the empty text.
std::string addAnswerFailure(std::string_view answer, const Redactor& redactor);

// The packages that an answer to the add request names as added: REF of each string "REF added"
// in "Report"'s "Added", in order, without repeats, after the same repair of invalid UTF-8; it
// stops at limits::kAddedRefs + 1 of them, enough to tell that there are too many. Other items are
// passed over; no JSON, an answer that nests too deep (readJsonAnswer), no such member or none of
// such items gives none.
std::vector<std::string> addedRefs(std::string_view answer);

// When `pkgs` is not empty: whether the REFs of the answer's "REF added" names (as addedRefs reads
// them, but all of them, however many) are exactly the package files `pkgs` (a ref names a file
// when it equals the file's name without its extension, or does so with an epoch such as "1:"
// dropped from its version); an answer that nests too deep gives readJsonAnswer's failure. The
// empty text when each is named and nothing else; when the answer names others,
// "server added OTHERS, not the uploaded MISSING" (the packages not named, by their file names
// without extension) or, when it names each of `pkgs` too,
// "server added OTHERS besides the uploaded PKGS", OTHERS joined with ", " as far as they fit in
// limits::kExcerptWindow bytes, secrets hidden, through shownPlainOrQuoted; else
// "server added only K of N packages; not added: " and the names of those missing, joined with
// ", ", through shownPlainOrQuoted. Empty `pkgs` give the empty text.
std::string packagesNotAsUploaded(std::string_view answer, std::span<const std::string> pkgs,
                                  const Redactor& redactor);

// What the add takes beside the repository and the upload directory.
struct AddRequest {
  std::span<const std::string> pkgs{};  // the package files that the answer must name as added
  bool may_name_none = false;           // the one package of a run without PLUGIN_PACKAGES
  bool replace = false;  // in place of a package of the same name, version and architecture
  // The server runs the add as a task (AddQuery's `as_task`), which the request follows to its
  // end before the answer is judged (taskFollower).
  bool as_task = false;
  SendOutcome* outcome = nullptr;  // told how the request ended
};

// Asks the server with a POST without body to addFilesPath(`repo`, `upload_dir`) to add the
// upload directory's files to the repository, as `request` asks. Returns the error of the
// exchange, or
// `Post "URL": ` and readJsonAnswer's failure for an answer that nests too deep, or, when the
// answer shows that nothing was added, `Post "URL": ` and addAnswerFailure, or, when it leaves
// names other than the package files `pkgs`, `Post "URL": ` and packagesNotAsUploaded (with
// `may_name_none`, an answer that names no package at all passes, and so does any answer for a
// file not named NAME_VERSION_ARCH.deb, whose package only the server knows, from the file's
// control fields).
Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir,
                       const AddRequest& request = {});

// addUploadedFiles, for a run that checks afterwards what the repository kept: the answer must
// name what was added too, each an isPackageRef. Gives the addedRefs of the answer; an answer
// that names none fails with `Post "URL": server named no added package to check`, one that names
// more than limits::kAddedRefs with `Post "URL": server named more than N added packages`, one
// that names a reference longer than limits::kPackageRef bytes with `Post "URL": server named an
// added package longer than N bytes: REF`, and one that names another reference that is none
// with `Post "URL": server named an added package that is no NAME_VERSION_ARCH reference: REF`,
// the first such REF shown as addAnswerFailure shows its listing; one that leaves out one of
// `pkgs` fails as addUploadedFiles does (an answer that names none fails all the same, as it
// names nothing to check).
Result<std::vector<std::string>> addUploadedFilesListingAdded(RepoClient& client,
                                                              std::string_view repo,
                                                              std::string_view upload_dir,
                                                              const AddRequest& request = {});

}  // namespace debpublish
