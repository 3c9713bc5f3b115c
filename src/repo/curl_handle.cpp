#include "repo/curl_handle.h"

#include <cctype>
#include <cstring>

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

// The length of " after N ms" or " after N milliseconds" at the start of `text`, or 0.
size_t timingLength(std::string_view text) {
  constexpr std::string_view kAfter = " after ";
  if (!text.starts_with(kAfter)) return 0;
  size_t end = kAfter.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
  if (end == kAfter.size()) return 0;
  for (const std::string_view unit : {" milliseconds", " ms"}) {
    if (text.substr(end).starts_with(unit)) return end + unit.size();
  }
  return 0;
}

}  // namespace

std::string curlCause(std::string_view error_buffer, CURLcode code) {
  error_buffer = error_buffer.substr(0, error_buffer.find('\0'));
  std::string cause;
  for (size_t i = 0; i < error_buffer.size();) {
    const size_t timing = timingLength(error_buffer.substr(i));
    if (timing != 0) {
      i += timing;
    } else {
      cause += error_buffer[i++];
    }
  }
  while (!cause.empty() && std::isspace(static_cast<unsigned char>(cause.back())) != 0) {
    cause.pop_back();
  }
  return cause.empty() ? curl_easy_strerror(code) : cause;
}

bool initCurlOnce() {
  static const CurlGlobal global;
  return global.ok();
}

bool appendHeader(CurlSlist& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  if (extended == nullptr) return false;
  static_cast<void>(list.release());  // the old head is part of `extended`
  list.reset(extended);
  return true;
}

}  // namespace debpublish
