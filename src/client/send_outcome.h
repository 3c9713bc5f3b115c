#pragma once

namespace debpublish {

// How a request of RepoClient::send ended, for a caller that acts on more than its error text.
struct SendOutcome {
  enum class Kind {
    Answered,     // a complete answer with a status below 400; the request's check may still
                  // have found a failure in it
    NotSent,      // the path, the body or the proxy choice failed before the request went out,
                  // or the body could not be read while it went out
    NoAnswer,     // the exchange failed before a final answer: connection, TLS, time-out
    BadRedirect,  // a redirect could not be followed
    ErrorStatus,  // the final answer's status was 400 or above
    BadBody,      // the final answer's body could not be read or decoded
  };
  Kind kind = Kind::Answered;
  int status = 0;  // the final answer's status; 0 when none arrived
};

}  // namespace debpublish
