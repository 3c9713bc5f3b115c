#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "https_server/test_server.h"

namespace testsupport {

// Field-name and token rules that the HTTP/1.1 and HTTP/2 sides share.

// Whether `a` and `b` are equal when ASCII letters are compared case-insensitively.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` with its ASCII letters lower-cased.
std::string lowerCased(std::string_view text);

// The first value of the field `name` (compared case-insensitively); nullopt when absent.
std::optional<std::string> fieldValue(const std::vector<Header>& headers, std::string_view name);

// Whether a field `name` (compared case-insensitively) is present.
bool hasField(const std::vector<Header>& headers, std::string_view name);

// Whether a comma-separated field value lists `token` (case-insensitive).
bool hasToken(std::string_view value, std::string_view token);

// Whether the server adds content-length to this reply.
bool needsContentLength(const Reply& reply);

// Whether the reply's body goes out at all.
bool sendsBody(std::string_view method, const Reply& reply);

// Completes a request and returns the scripted reply to it (the server records it first).
using Answer = std::function<Reply(RecordedRequest request)>;

// What a connection does with the requests it reads: `sinks` (may be empty) gives the sink of
// each body, `answer` the reply.
struct RequestHandlers {
  BodySinkFactory sinks;
  Answer answer;
  // As TestServer::Options says.
  bool answer_early = false;  // answer once the head has arrived
  EarlyReset early_reset = EarlyReset::Apart;
  uint32_t unread_window = 0;
};

// Hands `bytes` of a request's body to its sink, or keeps them in its body when it has none.
void takeBody(RecordedRequest& request, std::string_view bytes);

}  // namespace testsupport
