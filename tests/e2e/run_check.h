#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "https_server/test_server.h"

namespace e2e {

using Env = std::map<std::string, std::string>;
struct ProcessResult;

// The secrets of one run that the fixture drew itself; "" where the test set its own (a short
// secret of a test turns up by chance in other bytes, so only drawn secrets are looked for).
struct DrawnSecrets {
  std::string user;
  std::string password;
  std::string passphrase;
};

// Draws, into `env`, a user name and a password unless the test set either, and a signing
// passphrase unless the test set one: 16 random printable bytes each, the passphrase with a
// '"', a '\', a '<' and an "é" among them, which JSON escapes or base64 change.
DrawnSecrets drawSecrets(Env& env);

// The requests that the servers alive at its making receive from then on.
class Traffic {
 public:
  Traffic();
  std::vector<testsupport::RecordedRequest> since() const;

 private:
  std::map<const testsupport::TestServer*, std::size_t> seen_;
};

// What a finished run of the program with `env` must not show, one text per fault, empty when
// there is none:
// - a drawn password, the Basic token of the drawn credentials, or a drawn passphrase (as it is
//   or JSON-escaped) on standard output or standard error, or in a text of standard output as
//   JSON decodes it when that is a JSON document;
// - Authorization in a request whose authority is not the host of PLUGIN_APT_URL or a subdomain
//   of it, on its port, over https;
// - a drawn password anywhere in a request, or the token anywhere but the Authorization field;
// - a drawn passphrase anywhere in a request but the body of a PUT (the publish request);
// - a DELETE (the removal of the upload directory, or where a redirect of it led) with a body, in
//   a run without PLUGIN_VERIFY=true (or plugin_verify, in any letter case) or in a run that did
//   not fail with exit status 1;
// - a DELETE of a task (/api/tasks/ID) with a body, or in a run without PLUGIN_ASYNC=true (or
//   plugin_async, in any letter case); a run with it may make a bare DELETE anywhere, since it
//   follows a redirect of a task's removal;
// - a sanitizer report on standard error.
std::vector<std::string> runFaults(const Env& env, const DrawnSecrets& secrets,
                                   const ProcessResult& result,
                                   const std::vector<testsupport::RecordedRequest>& served);

}  // namespace e2e
