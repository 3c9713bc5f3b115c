#pragma once

#include <string_view>

#include "client/body.h"

namespace debpublish {

// Fills the body of the publish request: content type "application/json", the compact JSON
// {"Architectures":["amd64"],"Passphrase":P,"Signing":{"Batch":true,"Passphrase":P},
// "SourceKind":"local"} with P the passphrase as a JSON string (105 + 2 × the escaped length
// bytes), marked as holding a secret.
void encodePublishBody(std::string_view passphrase, Body& body);

}  // namespace debpublish
