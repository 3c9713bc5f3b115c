#include "client/trusted_roots.h"

#include <openssl/x509.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"
#include "util/units.h"

namespace debpublish {
namespace {

namespace fs = std::filesystem;

// Whether the TLS library's lookup in a hashed directory may open an entry of this name: the
// hash of a certificate's subject as eight hexadecimal digits, ".", "r" for a revocation list,
// and a sequence number.
bool isHashedName(std::string_view name) {
  constexpr std::size_t kHashDigits = 8;
  if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
  for (const char c : name.substr(0, kHashDigits)) {
    if (!isHexDigit(static_cast<unsigned char>(c))) return false;
  }
  std::string_view number = name.substr(kHashDigits + 1);
  if (number.starts_with('r')) number.remove_prefix(1);
  if (number.empty()) return false;
  for (const char c : number) {
    if (!isAsciiDigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Why the file at `path`, which `what` names, cannot be read as trusted roots; empty when it can
// or when it cannot be looked at.
Error fileCause(std::string_view what, const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || status.type() == fs::file_type::not_found) return {};
  const std::string shown = std::string(what) + " " + shownQuoted(path.string());
  if (status.type() != fs::file_type::regular) return shown + " is not a regular file";
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > limits::kTrustedRootsBytes) {
    return shown + " is larger than " + byteSizeText(limits::kTrustedRootsBytes);
  }
  return {};
}

// `VARIABLE "PATH": no such file or directory` when nothing is at `path`, a link that leads
// nowhere included; empty otherwise.
Error missingCause(std::string_view variable, std::string_view path) {
  std::error_code error;
  if (fs::status(fs::path(path), error).type() != fs::file_type::not_found) return {};
  return std::string(variable) + " " + shownQuoted(path) + ": no such file or directory";
}

}  // namespace

Error trustedRootsCause(std::string_view ca_file, std::string_view ca_dir,
                        std::string_view system_dir) {
  if (!ca_file.empty()) {
    if (Error cause = missingCause("SSL_CERT_FILE", ca_file); !cause.empty()) return cause;
    if (Error cause = fileCause("SSL_CERT_FILE", fs::path(ca_file)); !cause.empty()) return cause;
  }
  if (ca_dir.empty()) return {};
  if (Error cause = missingCause("SSL_CERT_DIR", ca_dir); !cause.empty()) return cause;
  std::error_code error;
  const fs::path dir(ca_dir);
  const fs::file_status status = fs::status(dir, error);
  if (error || status.type() == fs::file_type::not_found) return {};
  if (status.type() != fs::file_type::directory) {
    return "SSL_CERT_DIR " + shownQuoted(dir.string()) + " is not a directory";
  }
  std::error_code unlike;
  if (!system_dir.empty() && fs::equivalent(dir, fs::path(system_dir), unlike)) return {};
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isHashedName(entry->path().filename().string())) continue;
    if (Error cause = fileCause("SSL_CERT_DIR entry", entry->path()); !cause.empty()) {
      return cause;
    }
  }
  return {};
}

Error trustedRootsCause(std::string_view ca_file, std::string_view ca_dir) {
  return trustedRootsCause(ca_file, ca_dir, X509_get_default_cert_dir());
}

}  // namespace debpublish
