#pragma once

#include <curl/curl.h>

#include <memory>

namespace debpublish {

// libcurl's process-wide set-up, done once before the first handle is made
// and undone when the process ends. Returns false when it failed.
bool initCurlOnce();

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
// A header list for one request.
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends a line to a header list; false when libcurl could not allocate it.
bool appendHeader(CurlSlist& list, const char* line);

}  // namespace debpublish
