#include "client/cookies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "client/curl_handle.h"

namespace debpublish {
namespace {

TEST(HostOnlyRewrite, MakesADomainCookieForAPublicSuffixHostOnly) {
  const IsPublicSuffix is_suffix = [](std::string_view domain) {
    return domain == "co.uk" || domain == "test";
  };
  struct RewriteCase {
    std::string line;
    std::vector<std::string> rewrite;
  };
  const RewriteCase cases[] = {
      {".co.uk\tTRUE\t/\tFALSE\t0\tdom\t1",
       {".co.uk\tTRUE\t/\tFALSE\t1\tdom\t1", "co.uk\tFALSE\t/\tFALSE\t0\tdom\t1"}},
      {"#HttpOnly_.CO.UK\tTRUE\t/api\tTRUE\t1900000000\ts\ta\tb",
       {"#HttpOnly_.CO.UK\tTRUE\t/api\tTRUE\t1\ts\ta\tb",
        "#HttpOnly_CO.UK\tFALSE\t/api\tTRUE\t1900000000\ts\ta\tb"}},
      // A domain field written without its leading ".".
      {"test\tTRUE\t/\tFALSE\t0\tempty\t",
       {"test\tTRUE\t/\tFALSE\t1\tempty\t", "test\tFALSE\t/\tFALSE\t0\tempty\t"}},
      // A host-only cookie, and a domain cookie for a name under a suffix, stay as they are.
      {"co.uk\tFALSE\t/\tFALSE\t0\tdom\t1", {}},
      {".repo.co.uk\tTRUE\t/\tFALSE\t0\town\t2", {}},
      {".co.uk\tTRUE\t/\tFALSE\t0", {}},
      {"", {}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(hostOnlyRewrite(c.line, is_suffix), c.rewrite);
  }
}

std::vector<std::string> cookiesOf(CURL* handle) {
  curl_slist* raw = nullptr;
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &raw), CURLE_OK);
  const CurlSlist list(raw);
  std::vector<std::string> lines;
  for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
    lines.emplace_back(item->data);
  }
  return lines;
}

TEST(KeepSuffixCookiesHostOnly, LeavesTheStoreWithTheHostOnlyCookie) {
  ASSERT_TRUE(initCurlOnce());
  const CurlEasy handle(curl_easy_init());
  ASSERT_TRUE(handle);
  for (const char* line :
       {".co.uk\tTRUE\t/\tFALSE\t0\tdom\t1", ".repo.co.uk\tTRUE\t/\tFALSE\t0\town\t2"}) {
    ASSERT_EQ(curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, line), CURLE_OK);
  }
  ASSERT_TRUE(keepSuffixCookiesHostOnly(handle.get()));
  std::vector<std::string> cookies = cookiesOf(handle.get());
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(cookies, (std::vector<std::string>{".repo.co.uk\tTRUE\t/\tFALSE\t0\town\t2",
                                               "co.uk\tFALSE\t/\tFALSE\t0\tdom\t1"}));
}

}  // namespace
}  // namespace debpublish
