/*
 * Performs one blocking HTTP exchange per call on a curl handle of its own, so no connection or
 * option carries over to the next call. A curl failure is not thrown but leaves the status at 0.
 */
#include "standin/direct_request.h"

#include <curl/curl.h>

#include <memory>

#include "https_server/free_with.h"

namespace standin_test {
namespace {

// libcurl may deliver one body in several pieces, so each is appended; returning a smaller count
// would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

DirectAnswer send(const DirectRequest& request, const std::string& ca_file) {
  DirectAnswer answer;
  const std::unique_ptr<CURL, testsupport::FreeWith<curl_easy_cleanup>> curl(curl_easy_init());
  curl_slist* list = nullptr;
  for (const std::string& line : request.headers) list = curl_slist_append(list, line.c_str());
  const std::unique_ptr<curl_slist, testsupport::FreeWith<curl_slist_free_all>> headers(list);
  CURL* handle = curl.get();
  // libcurl keeps pointers to the header list and the body, so both must outlive the transfer. The
  // explicit size sends a body with zero bytes whole, and the custom method replaces the POST that
  // setting a body implies.
  const bool set =
      handle != nullptr && curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                       request.http1 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body) == CURLE_OK &&
      (request.method == "GET" ||
       (curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size())) == CURLE_OK));
  // After a transfer that breaks midway the status is still 0, though the body may hold some
  // bytes.
  if (!set || curl_easy_perform(handle) != CURLE_OK) return answer;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  // The string belongs to the handle, so it is copied before the handle goes.
  char* content_type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) answer.content_type = content_type;
  return answer;
}

}  // namespace standin_test
