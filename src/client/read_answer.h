#pragma once

#include <string>

#include "client/client_config.h"
#include "client/request_error.h"
#include "client/send_outcome.h"
#include "client/transfer.h"

namespace debpublish {

// A final response as its request ends: a usable answer, or the failure it shows.
struct Answer {
  SendOutcome::Kind kind = SendOutcome::Kind::Answered;  // Answered, ErrorStatus or BadBody
  std::string body{};                                    // Answered: the decoded body
  std::string cause{};                                   // otherwise: the failure's cause
  FailedAt at = FailedAt::Exchange;                      // otherwise: where it failed
};

// Reads a final response, whose body is gzip-decoded when it came gzipped. A status of 400 or
// above fails with "502 Bad Gateway", then ": " and the answer's excerpt (through the config's
// redactor) when there is one; a gzipped answer that cannot be decoded shows its raw bytes there
// only when they are plain text. Any other response fails when its body cannot be decoded or
// decodes to more than the config's body limit.
Answer readAnswer(const Response& response, const ClientConfig& config);

}  // namespace debpublish
