/*
 * Chooses libcurl's method and body options for one request and, when the body comes from a
 * source, serves libcurl's read and seek callbacks. setOptions registers the object itself as the
 * callbacks' user pointer, and both callbacks move the one offset that says which byte goes next.
 * A failed read is kept as the error and aborts the transfer.
 */
#include "client/request_body.h"

#include <cstdio>

namespace debpublish {

RequestBody::RequestBody(const Hop& hop, const Body& body, ConnectionProbe& connection)
    : hop_(hop),
      body_(body),
      source_(hop.with_body ? body.source.get() : nullptr),
      size_(hop.with_body ? body.size() : 0),
      connection_(connection) {}

void RequestBody::setOptions(EasyOptions& setup) {
  if (source_ != nullptr) {
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size_))
        .set(CURLOPT_READFUNCTION, onRead)
        .set(CURLOPT_READDATA, this)
        .set(CURLOPT_SEEKFUNCTION, onSeek)
        .set(CURLOPT_SEEKDATA, this);
  } else if (hop_.with_body) {
    // The body goes out from the caller's buffer as it is.
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, body_.bytes.data())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.bytes.size()));
  } else if (hop_.method == "GET") {
    setup.set(CURLOPT_HTTPGET, 1L);
  } else {
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, "")
        .set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  }
  // CURLOPT_CUSTOMREQUEST replaces only the method word, so a PUT keeps the body handling that
  // CURLOPT_POST set up above.
  if (hop_.method != "GET" && hop_.method != "POST") {
    setup.set(CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  }
}

// Hands libcurl the source's next bytes, straight into its upload buffer.
size_t RequestBody::onRead(char* into, size_t size, size_t count, void* user) {
  auto& self = *static_cast<RequestBody*>(user);
  const Result<std::size_t> got = self.source_->read(self.offset_, {into, size * count});
  if (!got.ok()) {
    self.error_ = got.error();
    return CURL_READFUNC_ABORT;
  }
  self.offset_ += got.value();
  // A body of 100 bytes read as 60 and then 40 reports true, then false with its last piece.
  self.connection_.bodyTaken(self.offset_ < self.size_);
  return got.value();
}

// Moves the next byte to read, for libcurl's rewinds of the body.
int RequestBody::onSeek(void* user, curl_off_t offset, int origin) {
  auto& self = *static_cast<RequestBody*>(user);
  // An offset equal to the size is accepted; it leaves nothing more to read.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > self.size_) {
    return CURL_SEEKFUNC_FAIL;
  }
  self.offset_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace debpublish
