#pragma once

#include <curl/curl.h>

namespace debpublish {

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
