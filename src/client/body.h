#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "util/error.h"

namespace debpublish {

// The bytes of a request body, read while the request goes out rather than held whole.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The body's length, known before its first byte goes out and the same on every reading.
  virtual std::uint64_t size() const = 0;
  // Fills the front of `into` with the body's bytes from `offset` on: into.size() bytes, or
  // fewer only where the body ends. A resend reads again from offset 0. Fails when the bytes
  // cannot be read as they were when the source was made; the transfer then ends before the
  // body's last byte goes out, and the failure is the request's error.
  virtual Result<std::size_t> read(std::uint64_t offset, std::span<char> into) = 0;

 protected:
  BodySource() = default;
  BodySource(const BodySource&) = default;
  BodySource& operator=(const BodySource&) = default;
  BodySource(BodySource&&) = default;
  BodySource& operator=(BodySource&&) = default;
};

// What a request carries besides the headers common to every request.
struct Body {
  std::string content_type;  // empty: the request has no Content-Type header
  std::string bytes;         // the body held whole, when `source` is null
  // The body read as it goes out; when set, it replaces `bytes`.
  std::shared_ptr<BodySource> source;
  // The bytes carry a secret (the signing passphrase): a 307 or 308 redirect takes them along
  // only where it takes the Authorization header.
  bool holds_secret = false;

  std::uint64_t size() const { return source ? source->size() : bytes.size(); }
};

// Fills the body of a request. It runs only once the request URL is known to be valid, and its
// error is handed on unchanged.
using BodyEncoder = std::function<Error(Body&)>;

}  // namespace debpublish
