#include "client/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client/client_config.h"
#include "client/repo_client.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// Every field of a URL on one line, so that a mismatch shows which field differs.
std::string fields(const Url& url) {
  const auto flag = [](bool set) { return set ? "yes" : "no"; };
  return "scheme=" + url.scheme + " authority=" + flag(url.has_authority) +
         " userinfo=" + flag(url.has_userinfo) + ":" + url.userinfo + " host=" + url.host +
         " port=" + url.port + " path=" + url.path + " raw_path=" + url.raw_path +
         " query=" + flag(url.has_query) + ":" + url.query + " fragment=" + flag(url.has_fragment) +
         ":" + url.fragment;
}

Url parsed(std::string_view text) {
  Result<Url> url = parseUrl(text);
  EXPECT_TRUE(url.ok()) << text << ": " << url.error();
  return url.ok() ? url.value() : Url{};
}

// The error of a result that should have failed, or "(no error)".
template <typename T>
std::string errorOf(const Result<T>& result) {
  return result.ok() ? "(no error)" : result.error();
}

TEST(ParseUrl, SplitsUrlsAndReferences) {
  struct SplitCase {
    std::string_view text;
    Url expected;
  };
  const SplitCase cases[] = {
      {"https://user:pw@Repo.Example.org:8443/a%20b/c?x=1&y#frag",
       {.scheme = "https",
        .has_authority = true,
        .has_userinfo = true,
        .userinfo = "user:pw",
        .host = "Repo.Example.org",
        .port = "8443",
        .path = "/a b/c",
        .raw_path = "/a%20b/c",
        .has_query = true,
        .query = "x=1&y",
        .has_fragment = true,
        .fragment = "frag"}},
      {"https://[::1]:8080/x",
       {.scheme = "https",
        .has_authority = true,
        .host = "[::1]",
        .port = "8080",
        .path = "/x",
        .raw_path = "/x"}},
      {"https://host", {.scheme = "https", .has_authority = true, .host = "host"}},
      {"https://host:/x",
       {.scheme = "https", .has_authority = true, .host = "host", .path = "/x", .raw_path = "/x"}},
      {"https://a@b@host/",
       {.scheme = "https",
        .has_authority = true,
        .has_userinfo = true,
        .userinfo = "a@b",
        .host = "host",
        .path = "/",
        .raw_path = "/"}},
      {"https://host?x/y",
       {.scheme = "https",
        .has_authority = true,
        .host = "host",
        .has_query = true,
        .query = "x/y"}},
      {"//host/p", {.has_authority = true, .host = "host", .path = "/p", .raw_path = "/p"}},
      {"/x?", {.path = "/x", .raw_path = "/x", .has_query = true}},
      {"/x#", {.path = "/x", .raw_path = "/x", .has_fragment = true}},
      {"/a?b#c?d#e",
       {.path = "/a",
        .raw_path = "/a",
        .has_query = true,
        .query = "b",
        .has_fragment = true,
        .fragment = "c?d#e"}},
      {"/q?100%&b c", {.path = "/q", .raw_path = "/q", .has_query = true, .query = "100%&b c"}},
      {"?q", {.has_query = true, .query = "q"}},
      {"", {}},
      // A scheme ends at the first ":" unless a "/" comes before it or a byte outside the
      // scheme's characters.
      {"/api/publish/s3:r:f/d",
       {.path = "/api/publish/s3:r:f/d", .raw_path = "/api/publish/s3:r:f/d"}},
      {"s3:r:f/d", {.scheme = "s3", .path = "r:f/d", .raw_path = "r:f/d"}},
      {"a+b-c.d:rest", {.scheme = "a+b-c.d", .path = "rest", .raw_path = "rest"}},
      {"1a:b", {.path = "1a:b", .raw_path = "1a:b"}},
      {"a_b:c", {.path = "a_b:c", .raw_path = "a_b:c"}},
      {"/a%2Fb%c3%A9", {.path = "/a/b\xc3\xa9", .raw_path = "/a%2Fb%c3%A9"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields(parsed(c.text)), fields(c.expected));
  }
}

struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

TEST(ParseUrl, FailsWithTheQuotedTextAndACause) {
  const ErrorCase cases[] = {
      {"/api/repos/100%/file/x", R"(parse "/api/repos/100%/file/x": invalid URL escape "%/f")"},
      {"/a%", R"(parse "/a%": invalid URL escape "%")"},
      {"/a%4", R"(parse "/a%4": invalid URL escape "%4")"},
      {"/a%zz/b", R"(parse "/a%zz/b": invalid URL escape "%zz")"},
      {"/a%\xff", R"(parse "/a%\xff": invalid URL escape "%\xff")"},
      {"/a#%g1", R"(parse "/a#%g1": invalid URL escape "%g1")"},
      {"/a\nb", R"(parse "/a\nb": invalid control character in URL)"},
      {"/a?\x7f", R"(parse "/a?\x7f": invalid control character in URL)"},
      {"/a#\t", R"(parse "/a#\t": invalid control character in URL)"},
      {"https://host:8x/", R"(parse "https://host:8x/": invalid port ":8x" after host)"},
      {"https://h:80:90/", R"(parse "https://h:80:90/": invalid port ":80:90" after host)"},
      {"https://host:-1", R"(parse "https://host:-1": invalid port ":-1" after host)"},
      {"https://[::1]x/", R"(parse "https://[::1]x/": invalid port "x" after host)"},
      {"https://[::1/x", R"(parse "https://[::1/x": missing "]" in host)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(parseUrl(c.text)), c.error);
  }
}

TEST(SplitUrl, FailsWithTheCauseAlone) {
  const ErrorCase cases[] = {
      {"/api/repos/100%/file/x", R"(invalid URL escape "%/f")"},
      {"/a\nb", "invalid control character in URL"},
      {"https://host:8x/", R"(invalid port ":8x" after host)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(splitUrl(c.text)), c.error);
    EXPECT_EQ(errorOf(parseUrl(c.text)), "parse " + quote(c.text) + ": " + std::string(c.error));
  }
}

TEST(Url, NamesItsHostAndPort) {
  struct HostCase {
    std::string_view text;
    std::string_view host_port;
    std::string_view hostname;
    int effective_port;
  };
  const HostCase cases[] = {
      {"https://Repo.Example.ORG/x", "Repo.Example.ORG", "repo.example.org", 443},
      {"HTTP://h:8080", "h:8080", "h", 8080},
      {"http://h", "h", "h", 80},
      {"https://[::1]:8443", "[::1]:8443", "::1", 8443},
      {"https://[FE80::1]", "[FE80::1]", "fe80::1", 443},
      {"https://h:", "h", "h", 443},
      {"https://h:0443", "h:0443", "h", 443},
      {"https://h:65535", "h:65535", "h", 65535},
      {"https://h:65536", "h:65536", "h", -1},
      {"https://h:99999999999999999999", "h:99999999999999999999", "h", -1},
      {"ftp://h", "h", "h", 0},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Url url = parsed(c.text);
    EXPECT_EQ(url.hostPort(), c.host_port);
    EXPECT_EQ(url.hostname(), c.hostname);
    EXPECT_EQ(url.effectivePort(), c.effective_port);
  }
}

TEST(Url, WritesReferencesBackWithoutAnInventedAuthority) {
  struct WriteCase {
    std::string_view text;
    std::string_view written;
  };
  const WriteCase cases[] = {
      {"/a b?c d#e f", "/a%20b?c%20d#e%20f"},
      {"//h:1/p", "//h:1/p"},
      {"api:x", "api:x"},
      {"", ""},
      {"?", "?"},
      {"#", "#"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed(c.text).string(), c.written);
  }
}

TEST(Url, RebuildsThePathWhenItsRawFormDoesNotMatch) {
  Url url;
  url.scheme = "https";
  url.has_authority = true;
  url.host = "h";
  url.path = "/a b/c";
  EXPECT_EQ(url.requestUrl(), "https://h/a%20b/c");
  url.path = "/a/b";
  url.raw_path = "/a%2Fb";
  EXPECT_EQ(url.requestUrl(), "https://h/a%2Fb");
}

TEST(ResolveUrl, JoinsTheBaseAndTheWrittenBackPath) {
  struct ResolveCase {
    std::string_view path;
    std::string_view request_url;
    std::string_view written;
  };
  const ResolveCase cases[] = {
      {"/api/files/hello-1.0-1", "https://repo.example.org/api/files/hello-1.0-1",
       "https://repo.example.org/api/files/hello-1.0-1"},
      {"/api/repos//file/x", "https://repo.example.org/api/repos//file/x",
       "https://repo.example.org/api/repos//file/x"},
      {"/a/./b/../c", "https://repo.example.org/a/./b/../c", "https://repo.example.org/a/./b/../c"},
      {"/api/repos/my repo/file/x", "https://repo.example.org/api/repos/my%20repo/file/x",
       "https://repo.example.org/api/repos/my%20repo/file/x"},
      {"/api/repos/a!b(c)/file/x", "https://repo.example.org/api/repos/a!b(c)/file/x",
       "https://repo.example.org/api/repos/a!b(c)/file/x"},
      {"/api/repos/a b!/file/x", "https://repo.example.org/api/repos/a%20b%21/file/x",
       "https://repo.example.org/api/repos/a%20b%21/file/x"},
      {"/~user/it's/[v6]/*+,;=:@$&", "https://repo.example.org/~user/it's/[v6]/*+,;=:@$&",
       "https://repo.example.org/~user/it's/[v6]/*+,;=:@$&"},
      {"/a b[c]'", "https://repo.example.org/a%20b%5Bc%5D%27",
       "https://repo.example.org/a%20b%5Bc%5D%27"},
      {"/api/repos/a?b c/file/x", "https://repo.example.org/api/repos/a?b%20c/file/x",
       "https://repo.example.org/api/repos/a?b%20c/file/x"},
      {"/api/publish/s3:r:f/d#x y", "https://repo.example.org/api/publish/s3:r:f/d",
       "https://repo.example.org/api/publish/s3:r:f/d#x%20y"},
      {"/d#a'b!/?", "https://repo.example.org/d", "https://repo.example.org/d#a'b!/?"},
      {"/d#'\xc3\xa9", "https://repo.example.org/d", "https://repo.example.org/d#%27%C3%A9"},
      {"/x?", "https://repo.example.org/x?", "https://repo.example.org/x?"},
      {"/q?a\"<>'\xc3\xa9", "https://repo.example.org/q?a%22%3C%3E'%C3%A9",
       "https://repo.example.org/q?a%22%3C%3E'%C3%A9"},
      {"/q?%zz", "https://repo.example.org/q?%zz", "https://repo.example.org/q?%zz"},
      {"/caf\xc3\xa9", "https://repo.example.org/caf%C3%A9", "https://repo.example.org/caf%C3%A9"},
      {"/a%2Fb", "https://repo.example.org/a%2Fb", "https://repo.example.org/a%2Fb"},
      // Rebuilt from the decoded path, an escaped "/" becomes a separator.
      {"/a%2fb c", "https://repo.example.org/a/b%20c", "https://repo.example.org/a/b%20c"},
      {"api/version", "https://repo.example.org/api/version",
       "https://repo.example.org/api/version"},
      {"", "https://repo.example.org/", "https://repo.example.org/"},
      // Nothing in the path can name another server.
      {"//evil.example/x", "https://repo.example.org//evil.example/x",
       "https://repo.example.org//evil.example/x"},
      {"https://evil.example/x", "https://repo.example.org/https://evil.example/x",
       "https://repo.example.org/https://evil.example/x"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<Url> url = resolveUrl("https://repo.example.org", c.path);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().requestUrl(), c.request_url);
    EXPECT_EQ(url.value().string(), c.written);
  }
}

TEST(ResolveUrl, SplitsAQueryOutOfThePath) {
  const Result<Url> url = resolveUrl("https://repo.example.org", "/api/repos/a?b c/file/x");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value().path, "/api/repos/a");
  EXPECT_EQ(url.value().query, "b%20c/file/x");
}

TEST(ResolveUrl, KeepsTheBasePortAndPrefix) {
  const Result<Url> url = resolveUrl("https://localhost:8443/debian-repo", "/api/repos/my repo");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value().requestUrl(), "https://localhost:8443/debian-repo/api/repos/my%20repo");
  EXPECT_EQ(url.value().hostname(), "localhost");
  EXPECT_EQ(url.value().effectivePort(), 8443);
}

TEST(ResolveUrl, FailsWithTheTextThatDidNotParse) {
  const ErrorCase cases[] = {
      {"/api/repos/100%/file/x", R"(parse "/api/repos/100%/file/x": invalid URL escape "%/f")"},
      {"/a\nb", R"(parse "/a\nb": invalid control character in URL)"},
      {"/a#b%", R"(parse "/a#b%": invalid URL escape "%")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(resolveUrl("https://repo.example.org", c.text)), c.error);
  }
  EXPECT_EQ(errorOf(resolveUrl("https://h:x", "/p")),
            R"(parse "https://h:x/p": invalid port ":x" after host)");
}

TEST(ResolveReference, ResolvesTheExamplesOfRfc3986) {
  struct ReferenceCase {
    std::string_view reference;
    std::string_view target;
  };
  // RFC 3986 sections 5.4.1 and 5.4.2; "http:g" takes the non-strict reading.
  const ReferenceCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},
  };
  const Url base = parsed("http://a/b/c/d;p?q");
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.reference);
    const Result<Url> target = resolveReference(base, c.reference);
    ASSERT_TRUE(target.ok()) << target.error();
    EXPECT_EQ(target.value().string(), c.target);
  }
}

TEST(ResolveReference, ResolvesLocationsOfARepositoryServer) {
  struct ReferenceCase {
    std::string_view reference;
    std::string_view request_url;
  };
  const ReferenceCase cases[] = {
      {"https://mirror.example.org:8443/api/files/x",
       "https://mirror.example.org:8443/api/files/x"},
      {"//Other.example.org/y?z", "https://Other.example.org/y?z"},
      {"/api/repos/my%20repo", "https://repo.example.org:8443/api/repos/my%20repo"},
      {"../my repo/file", "https://repo.example.org:8443/api/my%20repo/file"},
      {"https:/up", "https://repo.example.org:8443/up"},
      {"HTTPS:next", "https://repo.example.org:8443/api/repos/next"},
      {"", "https://repo.example.org:8443/api/repos/r?x=1"},
  };
  const Url base = parsed("https://repo.example.org:8443/api/repos/r?x=1#top");
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.reference);
    const Result<Url> target = resolveReference(base, c.reference);
    ASSERT_TRUE(target.ok()) << target.error();
    EXPECT_EQ(target.value().requestUrl(), c.request_url);
  }
}

TEST(ResolveReference, FailsWithTheCauseAlone) {
  const Url base = parsed("https://repo.example.org/a");
  EXPECT_EQ(errorOf(resolveReference(base, "/b%zz")), R"(invalid URL escape "%zz")");
  EXPECT_EQ(errorOf(resolveReference(base, "//a b/x")), R"(invalid host "a b")");
  EXPECT_EQ(errorOf(resolveReference(base, "https://caf\xc3\xa9.example/")),
            "invalid host \"caf\xc3\xa9.example\"");
}

struct CodingCase {
  std::string_view text;
  std::string_view written;
};

TEST(PercentCoding, DecodesValidEscapesOnly) {
  const CodingCase cases[] = {
      {"a%20b", "a b"}, {"%2f%2F", "//"},   {"%41%4a%4A", "AJJ"}, {"100%", "100%"},
      {"%4", "%4"},     {"%zz%41", "%zzA"}, {"%%41", "%A"},       {"%c3%a9", "\xc3\xa9"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text), c.written);
  }
}

TEST(PercentCoding, EncodesRefusedBytesInUpperCase) {
  const BytePredicate letters = [](unsigned char byte) { return isAsciiAlpha(byte); };
  const CodingCase cases[] = {
      {"abc", "abc"},
      {"a b/1", "a%20b%2F%31"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string_view("\x00\x7f", 2), "%00%7F"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(percentEncode(c.text, letters), c.written);
  }
}

TEST(PercentCoding, TellsATextWrittenWithAllowedBytesAndEscapes) {
  const BytePredicate letters = [](unsigned char byte) { return isAsciiAlpha(byte); };
  EXPECT_TRUE(writtenAsIs("", letters));
  EXPECT_TRUE(writtenAsIs("ab%20cd%7e", letters));
  EXPECT_FALSE(writtenAsIs("ab cd", letters));
  EXPECT_FALSE(writtenAsIs("ab%2", letters));
  EXPECT_FALSE(writtenAsIs("ab%zz", letters));
}

TEST(PercentCoding, NamesTheFirstBadEscape) {
  const CodingCase cases[] = {
      {"/a%20b", ""},
      {"/api/repos/100%/file/x", R"(invalid URL escape "%/f")"},
      {"/a%", R"(invalid URL escape "%")"},
      {"/a%4", R"(invalid URL escape "%4")"},
      {"%41%zz%", R"(invalid URL escape "%zz")"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escapeCause(c.text), c.written);
  }
}

TEST(QueryValue, KeepsUnreservedBytesAndEncodesEveryOther) {
  struct QueryCase {
    std::string_view value;
    std::string_view written;
  };
  const QueryCase cases[] = {
      {"", ""},
      {"hello_1.0-1_amd64", "hello_1.0-1_amd64"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"libfoo++_2:1.0~rc1_all", "libfoo%2B%2B_2%3A1.0~rc1_all"},
      {"a b&c=d?e#f/g", "a%20b%26c%3Dd%3Fe%23f%2Fg"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"!$'()*,;@[]", "%21%24%27%28%29%2A%2C%3B%40%5B%5D"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string_view("\x00\x1f\x7f", 3), "%00%1F%7F"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\xff\x80", "%FF%80"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(queryValue(c.value), c.written);
  }
}

TEST(RemoveDotSegments, ResolvesDotAndDotDotSegments) {
  struct PathCase {
    std::string_view path;
    std::string_view resolved;
  };
  // The first two are the examples of RFC 3986 section 5.2.4.
  const PathCase cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/a/b/..", "/a/"},
      {"/a/b/.", "/a/b/"},
      {"/../../x", "/x"},
      {"../x", "x"},
      {"./x", "x"},
      {"..", ""},
      {".", ""},
      {"/a//b/../c", "/a//c"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/a%2e%2e/b", "/a%2e%2e/b"},
      {"", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(removeDotSegments(c.path), c.resolved);
  }
}

TEST(HostCheck, TakesDnsNamesAndAddresses) {
  struct HostCase {
    std::string host;
    bool valid;
  };
  const std::string label(63, 'a');
  const std::string name253 = label + "." + label + "." + label + "." + std::string(61, 'd');
  const HostCase cases[] = {
      {"repo.example.org", true},
      {"repo_1.example.org.", true},
      {"localhost", true},
      {"a-b.c", true},
      {"10.0.0.1", true},
      {"[::1]", true},
      {"[2001:db8::7]", true},
      {std::string(63, 'a') + ".org", true},
      {std::string(64, 'a') + ".org", false},
      {name253, true},
      {name253 + ".", true},
      {name253 + "d", false},
      {"", false},
      {".", false},
      {"a..b", false},
      {"-repo.example.org", false},
      {"repo-.example.org", false},
      {"exa mple.org", false},
      {"caf\xc3\xa9.example", false},
      {"999.0.0.1", false},
      {"1.2.3", false},
      {"[::1", false},
      {"[not-v6]", false},
      {"::1", false},
      // What libcurl would read as 127.0.0.1.
      {"0x7f000001", false},
      {"0X7F000001", false},
      {"127.0.0.0x1", false},
      {"2130706433", false},
      {"127.1", false},
      {"repo.0x10", false},
      {"repo.123", false},
      {"0xrepo.example", true},
      {"repo.0xg", true},
      {"3com.example", true},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isValidHost(c.host), c.valid);
  }
}

TEST(CheckBaseUrl, AcceptsAnHttpsUrlAndDropsTrailingSlashes) {
  struct BaseCase {
    std::string_view text;
    std::string_view base;
  };
  const BaseCase cases[] = {
      {"https://repo.example.org", "https://repo.example.org"},
      {"https://repo.example.org///", "https://repo.example.org"},
      {"https://localhost:8443/debian-repo/", "https://localhost:8443/debian-repo"},
      {"HTTPS://h:65535", "HTTPS://h:65535"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"https://10.0.0.1", "https://10.0.0.1"},
      {"https://repo_1.example.org.", "https://repo_1.example.org."},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> base = checkBaseUrl(c.text);
    ASSERT_TRUE(base.ok()) << base.error();
    EXPECT_EQ(base.value(), c.base);
  }
}

TEST(CheckBaseUrl, NamesWhatIsWrongWithTheText) {
  const ErrorCase cases[] = {
      {"http://repo.example.org", "must be an https URL"},
      {"repo.example.org", "must be an https URL"},
      {"", "must be an https URL"},
      {"https:///api", "must name a host"},
      {"https:repo", "must name a host"},
      {"https://[]/", "must name a host"},
      {"https://user:pw@repo.example.org", "must not hold user information"},
      {"https://@repo.example.org", "must not hold user information"},
      {"https://exa mple.org", "has an invalid host"},
      {"https://-repo.example.org", "has an invalid host"},
      {"https://999.0.0.1", "has an invalid host"},
      {"https://[::1", R"(missing "]" in host)"},
      {"https://repo.example.org?x", "must not hold a query"},
      {"https://repo.example.org/#f", "must not hold a fragment"},
      {"https://repo.example.org:0", "has an invalid port"},
      {"https://repo.example.org:65536", "has an invalid port"},
      {"https://repo.example.org:x", R"(invalid port ":x" after host)"},
      {"https://repo.example.org/\t", "invalid control character in URL"},
      {"https://repo.example.org/100%", R"(invalid URL escape "%")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> base = checkBaseUrl(c.text);
    EXPECT_FALSE(base.ok());
    EXPECT_EQ(base.error(), c.error);
  }
}

struct RedactCase {
  std::string_view text;
  std::string_view redacted;
};

TEST(RedactedUrl, HidesTheWholeUserInformation) {
  const RedactCase cases[] = {
      {"https://user:secret@h/x?q#f", "https://***@h/x?q#f"},
      {"https://user:a:b@h/", "https://***@h/"},
      {"https://user:@h/", "https://***@h/"},
      {"https://u:p@w@h/", "https://***@h/"},
      {"https://token@h/", "https://***@h/"},
      {"https://h/", "https://h/"},
      {"https://h/a:b@c", "https://h/a:b@c"},
      {"https://h?u:p@x", "https://h?u:p@x"},
      {"//u:p@h/x", "//***@h/x"},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactedUrl(c.text), c.redacted);
    const Result<Url> url = parseUrl(c.text);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().redacted(), c.redacted);
    EXPECT_EQ(url.value().string(), c.text);
  }
}

TEST(RedactedUrl, HidesTheUserInformationOfATextThatIsNoUrl) {
  const RedactCase cases[] = {
      {"https://u:secret@exa mple.org", "https://***@exa mple.org"},
      {"https://u:pw@h:8x/", "https://***@h:8x/"},
      {"ftp://u:pw@h\n", "ftp://***@h\n"},
      {"repo.example.org", "repo.example.org"},
      {"u:pw@h", "u:pw@h"},
      {"", ""},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactedUrl(c.text), c.redacted);
  }
}

}  // namespace
}  // namespace debpublish
