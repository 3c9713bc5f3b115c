#pragma once

#include <string>

#include "https_server/test_server.h"

namespace standin {

// One readable line (without line break) for a request and its answer:
// "METHOD TARGET PROTOCOL -> STATUS", then for a multipart body each file part as
// "; file NAME, MEDIA TYPE, N bytes", for a JSON body the body with the value of every member
// named "Passphrase" shown as "***", and for any other body its size. The target and a JSON body
// show at most their first 512 bytes, each byte outside printable ASCII as \xNN.
std::string logLine(const testsupport::RecordedRequest& request, const testsupport::Reply& reply);

}  // namespace standin
