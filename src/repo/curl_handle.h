#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace debpublish {

// libcurl's process-wide set-up, done once before the first handle is made
// and undone when the process ends. Returns false when it failed.
bool initCurlOnce();

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
// One easy handle; it owns the connection pool and the cookie store.
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
// Data shared by the transfers of an easy handle: here the cookie store, which then lives on
// when the handle's options are reset.
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// A header list for one request.
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends a line to a header list; false when libcurl could not allocate it.
bool appendHeader(CurlSlist& list, const char* line);

// The cause of a failed transfer: libcurl's error-buffer text without its timing (" after 12 ms",
// " after 40001 milliseconds"), so that the same failure always reads the same, or the code's
// description when the buffer is empty.
std::string curlCause(std::string_view error_buffer, CURLcode code);

// Sets options on an easy handle, keeping the first failure: an option that
// the linked libcurl lacks fails here rather than silently.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* easy) : easy_(easy) {}

  template <typename Value>
  EasyOptions& set(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace debpublish
