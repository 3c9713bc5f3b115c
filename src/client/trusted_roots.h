#pragma once

#include <string_view>

#include "util/error.h"

// The check of the trusted roots that a run names, made before any handshake reads them: the TLS
// library reads what it is given to its end, so a FIFO without writer, a terminal or a device
// would hold the run for ever.
namespace debpublish {

// Why the file of trusted roots (SSL_CERT_FILE) or the directory of them in OpenSSL's hashed
// layout (SSL_CERT_DIR) cannot be used; empty when they can, or when the client's defaults stand
// (""). The file, and each entry of the directory that the TLS library may open (a name of eight
// hexadecimal digits, ".", an optional "r" and a number), must be a regular file or a link to one,
// of at most limits::kTrustedRootsBytes. A file or directory that does not exist fails with
// `SSL_CERT_FILE "PATH": no such file or directory` (SSL_CERT_DIR likewise); a path that cannot be
// looked at otherwise (a directory entry whose link leads nowhere, one under a directory that may
// not be searched) is left to the TLS library, which finds no roots there. A directory that is
// `system_dir` (by any path that leads to it) is the system's own, which its administrator keeps:
// it is trusted as it is, and none of its entries is looked at.
Error trustedRootsCause(std::string_view ca_file, std::string_view ca_dir,
                        std::string_view system_dir);

// trustedRootsCause with the TLS library's default directory of trusted roots as the system's.
Error trustedRootsCause(std::string_view ca_file, std::string_view ca_dir);

}  // namespace debpublish
