#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"

namespace debpublish {

// What an error answer says the server refused, with the file of a pool conflict.
struct RefusalSeen {
  SendOutcome::Refusal refusal = SendOutcome::Refusal::None;
  std::string conflicting_file{};  // PoolConflict: as SendOutcome::conflicting_file
};

// Reads the refusal of an error answer of `status` (400 or above) from its whole decoded `body`,
// before any excerpt is made of it: Busy for a 409 that says "Needed resources are used by other
// tasks.", CouldNotSign for a 500 that says "unable to detached sign file", KeyNotFound for a 404
// that says "key not found", PoolConflict for any status whose body says ": file already exists
// and is different" after a file's path (the file is the part after the last "/" or white space
// before those words), else None.
RefusalSeen refusalOf(int status, std::string_view body);

}  // namespace debpublish
