#pragma once

#include <cstdint>

#include "client/body.h"
#include "client/connection_probe.h"
#include "client/easy_options.h"
#include "client/redirect.h"
#include "util/error.h"

namespace debpublish {

// Hands the body of one request of a chain to libcurl: a body read from its source as it goes
// out (from offset 0 on every request of the chain), a body held whole, or none (a GET, or a POST
// or PUT with an empty body). The length is always declared before the first byte, so nothing
// goes out chunked. A body read from its source goes out in full TCP segments until its last
// bytes (ConnectionProbe::bodyTaken).
class RequestBody {
 public:
  // `connection` is told what of the body libcurl takes.
  RequestBody(const Hop& hop, const Body& body, ConnectionProbe& connection);
  ~RequestBody() = default;
  // libcurl's callbacks hold its address.
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // The bytes that the request carries.
  std::uint64_t size() const { return size_; }
  // Sets the method's and the body's options; libcurl's callbacks then read through this object,
  // which must outlive the transfer.
  void setOptions(EasyOptions& setup);
  // Why the source could not be read; a failed read aborts the transfer before the rest of the
  // body, its last byte included, goes out. Empty while every read succeeded.
  const Error& error() const { return error_; }

 private:
  static size_t onRead(char* into, size_t size, size_t count, void* user);
  static int onSeek(void* user, curl_off_t offset, int origin);

  const Hop& hop_;
  const Body& body_;
  BodySource* const source_;  // null: the body, if any, is held whole
  const std::uint64_t size_;
  std::uint64_t offset_ = 0;  // the next byte of the source to hand to libcurl
  ConnectionProbe& connection_;
  Error error_;
};

}  // namespace debpublish
