/*
 * Generates two certificate authorities and four server identities with OpenSSL and writes them as
 * PEM files into one directory. generateInto does the work: makeIdentity builds and signs each key
 * and certificate in memory, then writeIdentity saves them. Failures travel as text in the Pki's
 * own error string, which the helpers set but never clear, so callers test it before each further
 * step. PkiOwner adds the temporary directory and its removal around this for the shared instance;
 * generateIn goes without both.
 */
#include "https_server/pki.h"

#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "https_server/openssl_error.h"
#include "https_server/openssl_ptr.h"

namespace testsupport {

namespace {

constexpr std::string_view kServerNames =
    "DNS:localhost,IP:127.0.0.1,IP:::1,DNS:repo.test,DNS:*.repo.test,DNS:other.test,"
    "DNS:repo.co.uk,DNS:co.uk";

struct Extension {
  int nid;
  const char* value;
};

// The order matters: a self-signed CA is its own issuer, so its subject key identifier must
// already be in the certificate when "keyid:always" looks it up there.
const std::vector<Extension> kCaExtensions = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

// The last entry borrows the characters of `names`, so that string must outlive the returned
// vector and stay unchanged while it is used.
std::vector<Extension> serverExtensions(const std::string& names) {
  return {
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_key_usage, "critical,digitalSignature"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
      {NID_subject_alt_name, names.c_str()},
  };
}

EvpPkeyPtr makeKey() {
  const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // A null `key` makes EVP_PKEY_generate allocate a new one, which the returned EvpPkeyPtr then
  // owns.
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_group_name(context.get(), "P-256") != 1 ||
      EVP_PKEY_generate(context.get(), &key) != 1) {
    return nullptr;
  }
  return EvpPkeyPtr(key);
}

// A key and the certificate for it.
struct Identity {
  // Both members are null in the identity that a failed makeIdentity returns.
  EvpPkeyPtr key;
  X509Ptr cert;
};

constexpr long kDay = 24L * 3600;

// Makes a key and a certificate named `common_name` with `extensions`, signed by `issuer`, or
// self-signed when `issuer` is null, valid from a day ago until `not_after` seconds from now.
// Sets `error` on failure.
Identity makeIdentity(const std::string& common_name, const std::vector<Extension>& extensions,
                      const Identity* issuer, long serial, std::string& error,
                      long not_after = 10L * 365 * kDay) {
  Identity made{makeKey(), X509Ptr(X509_new())};
  if (!made.key || !made.cert) {
    error = openSslError("key for " + common_name);
    return {};
  }
  X509* cert = made.cert.get();
  // With no issuer the certificate stands in as its own, so the naming and signing below need no
  // separate self-signed path.
  X509* issuer_cert = issuer ? issuer->cert.get() : cert;
  EVP_PKEY* issuer_key = issuer ? issuer->key.get() : made.key.get();
  X509_NAME* subject = X509_get_subject_name(cert);
  // The steps run in order and stop at the first failure. The common name is added before the
  // issuer name is set, because a self-signed certificate copies its own subject there. The start
  // lies at least a day before the end: for `not_after` of ten years it is min(-1 day, ten years -
  // 1 day), a day ago; for -1 day it is min(-1 day, -2 days), two days ago, so an expired
  // certificate still has a valid period.
  const bool filled =
      X509_set_version(cert, X509_VERSION_3) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert), std::min(-kDay, not_after - kDay)) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert), not_after) != nullptr &&
      X509_set_pubkey(cert, made.key.get()) == 1 &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                 -1, 0) == 1 &&
      X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert)) == 1;
  if (!filled) {
    error = openSslError("certificate for " + common_name);
    return {};
  }
  X509V3_CTX v3{};
  // The context tells the extension code which certificates to take key identifiers from. The
  // "hash" identifier is computed from the subject's public key, so that key must be set by now.
  X509V3_set_ctx(&v3, issuer_cert, cert, nullptr, nullptr, 0);
  for (const Extension& extension : extensions) {
    const X509ExtensionPtr made_extension(
        X509V3_EXT_conf_nid(nullptr, &v3, extension.nid, extension.value));
    // X509_add_ext stores a copy, so `made_extension` still frees its own object at the end of
    // each round.
    if (!made_extension || X509_add_ext(cert, made_extension.get(), -1) != 1) {
      error = openSslError(std::string("extension ") + extension.value);
      return {};
    }
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's size, not 1, on success.
  if (X509_sign(cert, issuer_key, EVP_sha256()) <= 0) {
    error = openSslError("signing " + common_name);
    return {};
  }
  return made;
}

// Writes a PEM file readable by everyone; sets `error` on failure.
template <typename Write>
void writePem(const std::string& path, Write write, std::string& error) {
  BioPtr file(BIO_new_file(path.c_str(), "w"));
  // The flush brings out write errors that buffering would otherwise hide until the file is
  // closed, where nothing checks them.
  if (!file || write(file.get()) != 1 || BIO_flush(file.get()) != 1) {
    error = openSslError(path);
    return;
  }
  file.reset();
  // Sets the mode explicitly, since the umask may have narrowed it when the file was created.
  if (::chmod(path.c_str(), 0644) != 0) error = "chmod " + path;
}

void writeIdentity(const Identity& identity, const std::string& cert_path,
                   const std::string& key_path, std::string& error) {
  writePem(
      cert_path, [&](BIO* bio) { return PEM_write_bio_X509(bio, identity.cert.get()); }, error);
  // An empty `key_path` means that only the certificate is wanted, as for the two CAs, whose keys
  // stay in memory.
  if (!error.empty() || key_path.empty()) return;
  writePem(
      key_path,
      [&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, identity.key.get(), nullptr, nullptr, 0, nullptr,
                                        nullptr);
      },
      error);
}

std::string temporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// Generates every file into `dir`, which exists.
Pki generateInto(const std::string& dir) {
  Pki pki;
  pki.dir = dir;
  pki.ca_file = pki.dir + "/ca.pem";
  pki.server_cert = pki.dir + "/server.pem";
  pki.server_key = pki.dir + "/server-key.pem";
  pki.untrusted_ca_file = pki.dir + "/untrusted-ca.pem";
  pki.untrusted_cert = pki.dir + "/untrusted.pem";
  pki.untrusted_key = pki.dir + "/untrusted-key.pem";
  pki.mismatched_cert = pki.dir + "/mismatched.pem";
  pki.mismatched_key = pki.dir + "/mismatched-key.pem";
  pki.expired_cert = pki.dir + "/expired.pem";
  pki.expired_key = pki.dir + "/expired-key.pem";

  std::string& error = pki.error;
  const std::string server_names(kServerNames);
  const Identity ca = makeIdentity("deb-publish test CA", kCaExtensions, nullptr, 1, error);
  if (error.empty()) writeIdentity(ca, pki.ca_file, {}, error);
  const Identity other_ca =
      makeIdentity("deb-publish untrusted test CA", kCaExtensions, nullptr, 2, error);
  if (error.empty()) writeIdentity(other_ca, pki.untrusted_ca_file, {}, error);
  // Each row refers to its issuer and paths rather than copying them, so `ca`, `other_ca` and
  // `pki` must outlive the table. Serials differ because X.509 wants them unique within one
  // issuer; `ca` uses 1, 3, 5 and 6.
  const struct {
    const Identity& issuer;
    std::string common_name;
    std::string names;
    const std::string& cert_path;
    const std::string& key_path;
    long serial;
    long not_after = 10L * 365 * kDay;
  } servers[] = {
      {ca, "localhost", server_names, pki.server_cert, pki.server_key, 3},
      {other_ca, "localhost", server_names, pki.untrusted_cert, pki.untrusted_key, 4},
      {ca, "wrong.test", "DNS:wrong.test", pki.mismatched_cert, pki.mismatched_key, 5},
      {ca, "localhost", server_names, pki.expired_cert, pki.expired_key, 6, -kDay},
  };
  for (const auto& server : servers) {
    // Checked before the issuer is used, since a CA that failed has a null certificate and key.
    // Stopping here also keeps the first server error from being overwritten.
    if (!error.empty()) break;
    const Identity identity = makeIdentity(server.common_name, serverExtensions(server.names),
                                           &server.issuer, server.serial, error, server.not_after);
    if (error.empty()) writeIdentity(identity, server.cert_path, server.key_path, error);
  }
  return pki;
}

Pki generate() {
  std::string dir_template = temporaryBase() + "/deb-publish-pki-XXXXXX";
  // mkdtemp replaces the X's in place, so `dir_template` then holds the real path. It creates the
  // directory with mode 0700, which chmod opens to other users.
  if (::mkdtemp(dir_template.data()) == nullptr || ::chmod(dir_template.c_str(), 0755) != 0) {
    Pki failed;
    failed.error = "cannot create " + dir_template;
    return failed;
  }
  return generateInto(dir_template);
}

// Holds the process's Pki and removes its directory at exit, in the process that made it only
// (a forked child that exits must not take the files away from its parent).
class PkiOwner {
 public:
  PkiOwner() : pki_(generate()), creator_(::getpid()) {}
  PkiOwner(const PkiOwner&) = delete;
  PkiOwner& operator=(const PkiOwner&) = delete;
  ~PkiOwner() {
    // An empty `dir` means that generate() failed before any file was written.
    if (pki_.dir.empty() || ::getpid() != creator_) return;
    // A file missing after a partial generation only makes its unlink fail, which is ignored.
    // rmdir removes only an empty directory, so a new file in Pki must be added to this list too.
    for (const std::string* file :
         {&pki_.ca_file, &pki_.server_cert, &pki_.server_key, &pki_.untrusted_ca_file,
          &pki_.untrusted_cert, &pki_.untrusted_key, &pki_.mismatched_cert, &pki_.mismatched_key,
          &pki_.expired_cert, &pki_.expired_key}) {
      ::unlink(file->c_str());
    }
    ::rmdir(pki_.dir.c_str());
  }

  const Pki& pki() const { return pki_; }

 private:
  Pki pki_;
  pid_t creator_;
};

}  // namespace

const Pki& Pki::instance() {
  // Built on the first call, with concurrent first callers waiting for it, and destroyed at normal
  // process exit, which removes the files. A failed generation is kept as well and is not retried.
  static const PkiOwner owner;
  return owner.pki();
}

Pki Pki::generateIn(const std::string& dir) { return generateInto(dir); }

}  // namespace testsupport
