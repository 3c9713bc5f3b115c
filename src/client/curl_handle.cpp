/*
 * Sets up libcurl for the process and adds lines to an owned header list.
 */
#include "client/curl_handle.h"

namespace debpublish {
namespace {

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

}  // namespace

bool initCurlOnce() {
  // Built on the first call, even if threads race to it; a failed set-up is remembered and not
  // tried again.
  static const CurlGlobal global;
  return global.ok();
}

bool appendHeader(CurlSlist& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  // A failed append leaves the old list intact, and `list` still owns it.
  if (extended == nullptr) return false;
  static_cast<void>(list.release());  // the old head is part of `extended`
  list.reset(extended);
  return true;
}

}  // namespace debpublish
