/*
 * Turns domain cookies for a public suffix into host-only ones within libcurl's cookie store.
 * keepSuffixCookiesHostOnly takes the store out as Netscape lines, has hostOnlyRewrite judge each
 * against the Public Suffix List, and feeds the resulting lines back in the order given.
 */
#include "client/cookies.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "client/curl_handle.h"
#include "util/ascii.h"

namespace debpublish {
namespace {

// The fields of a Netscape cookie line: domain, include subdomains, path, secure, expiry, name,
// value.
constexpr std::size_t kFields = 7;
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// The list libcurl's own cookie check uses: the system's copy, or the one built into libpsl.
const psl_ctx_t* publicSuffixList() {
  // Chosen on the first call and then reused until the process ends; the list is not freed.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

std::string joined(const std::array<std::string_view, kFields>& fields, std::string_view prefix) {
  std::string line(prefix);
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line;
}

}  // namespace

std::vector<std::string> hostOnlyRewrite(std::string_view cookie_line,
                                         const IsPublicSuffix& is_public_suffix) {
  std::string_view prefix;
  // The prefix sits directly before the domain, so it is set aside to leave the first field bare;
  // joined() puts it back, and both new lines stay HttpOnly.
  if (cookie_line.starts_with(kHttpOnlyPrefix)) {
    prefix = kHttpOnlyPrefix;
    cookie_line.remove_prefix(kHttpOnlyPrefix.size());
  }
  std::array<std::string_view, kFields> fields;
  for (std::size_t i = 0; i < kFields; ++i) {
    // The last field takes whatever is left, further tabs included; a line with fewer than six
    // tabs gives no rewrite.
    const std::size_t tab = i + 1 < kFields ? cookie_line.find('\t') : cookie_line.size();
    if (tab == std::string_view::npos) return {};
    fields[i] = cookie_line.substr(0, tab);
    // For the last field `tab + 1` lies one past the end, so it is capped to what remove_prefix
    // accepts.
    cookie_line.remove_prefix(std::min(tab + 1, cookie_line.size()));
  }
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (fields[1] != "TRUE" || domain.empty() || !is_public_suffix(asciiLower(domain))) return {};
  std::array<std::string_view, kFields> expired = fields;
  // One second after the epoch is long past, while 0 would mean a session cookie. Domain, path and
  // name stay unchanged so that libcurl finds the stored cookie to replace.
  expired[4] = "1";
  std::array<std::string_view, kFields> host_only = fields;
  host_only[0] = domain;
  host_only[1] = "FALSE";
  return {joined(expired, prefix), joined(host_only, prefix)};
}

bool keepSuffixCookiesHostOnly(CURL* handle) {
  curl_slist* raw_list = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &raw_list) != CURLE_OK) return false;
  // libcurl hands out a copy that the caller must free, so the store can change while the loop
  // below walks the list.
  const CurlSlist cookies(raw_list);
  const IsPublicSuffix is_public_suffix = [](std::string_view domain) {
    return psl_is_public_suffix2(publicSuffixList(), std::string(domain).c_str(), PSL_TYPE_ANY) !=
           0;
  };
  for (const curl_slist* item = cookies.get(); item != nullptr; item = item->next) {
    for (const std::string& line : hostOnlyRewrite(item->data, is_public_suffix)) {
      if (curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) return false;
    }
  }
  return true;
}

}  // namespace debpublish
