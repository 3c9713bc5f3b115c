#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace debpublish {

// libcurl's process-wide set-up, done once before the first handle is made
// and undone when the process ends. Returns false when it failed.
inline bool initCurlOnce() {
  class CurlGlobal {
   public:
    CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
    ~CurlGlobal() {
      if (ok_) curl_global_cleanup();
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    bool ok() const { return ok_; }

   private:
    bool ok_;
  };
  static const CurlGlobal global;
  return global.ok();
}

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
// One easy handle, which the client reuses for every request.
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
// Data shared by the transfers of an easy handle: here the cookie store, which then lives on
// when the handle's options are reset.
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
// The multi handle that runs each transfer of the easy handle; it owns the connection pool.
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// A list of texts that libcurl takes or gives: the header list of one request, the cookies of
// the store.
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// One item of what libcurl knows of the transfer on `handle` (`Value` as CURLINFO names it);
// nullopt when libcurl cannot give it.
template <typename Value>
std::optional<Value> transferInfo(CURL* handle, CURLINFO info) {
  Value value{};
  if (curl_easy_getinfo(handle, info, &value) != CURLE_OK) return std::nullopt;
  return value;
}

}  // namespace debpublish
