#include "client/redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace debpublish {
namespace {

// The decision in one line: what is sent next, or why the chain stops.
std::string describe(const Redirect& redirect) {
  if (redirect.kind == Redirect::Kind::Final) return "final";
  if (redirect.kind == Redirect::Kind::Fail) {
    return "fail at " + redirect.error_url + ": " + redirect.cause;
  }
  const Hop& next = redirect.next;
  return methodName(next.method) + std::string(next.with_body ? " with body" : "") +
         (next.with_authorization ? " with authorization" : "") + " to " + next.url.requestUrl() +
         " from " + next.referer;
}

Hop postTo(std::string_view url_text) {
  Hop hop;
  hop.method = Method::Post;
  hop.with_body = true;
  Result<Url> url = parseUrl(url_text);
  EXPECT_TRUE(url.ok()) << url.error();
  if (url.ok()) hop.url = std::move(url.value());
  return hop;
}

struct RedirectCase {
  int count;
  int status;
  std::optional<std::string> location;
  std::string decision;
};

void expectDecisions(const Hop& current, const RedirectCase* begin, const RedirectCase* end) {
  for (const RedirectCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::to_string(c->count) + ": " + std::to_string(c->status) + " " +
                 c->location.value_or("(no Location)"));
    EXPECT_EQ(describe(nextHop(current, c->count, c->status, c->location)), c->decision);
  }
}

TEST(NextHop, EndsTheChainOnAnythingButARedirect) {
  const Hop current = postTo("https://repo.example.org/api/files/x");
  const RedirectCase cases[] = {
      {1, 200, std::nullopt, "final"}, {1, 201, "/elsewhere", "final"},
      {1, 300, "/elsewhere", "final"}, {1, 304, "/elsewhere", "final"},
      {1, 305, "/elsewhere", "final"}, {1, 404, "/elsewhere", "final"},
      {1, 307, std::nullopt, "final"}, {1, 308, std::nullopt, "final"},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, ChoosesMethodBodyAndReferer) {
  const Hop current = postTo("https://u:secret@repo.example.org/api/files/x?y=1#f");
  const std::string_view kFrom = " from https://repo.example.org/api/files/x?y=1";
  const auto follow = [&kFrom](std::string_view what) {
    return std::string(what) + std::string(kFrom);
  };
  const RedirectCase cases[] = {
      {1, 301, "/v2/files/x",
       follow("GET with authorization to https://repo.example.org/v2/files/x")},
      {1, 302, "x2", follow("GET with authorization to https://repo.example.org/api/files/x2")},
      {1, 303, "?y=2",
       follow("GET with authorization to https://repo.example.org/api/files/x?y=2")},
      {1, 307, "/v2", follow("POST with body with authorization to https://repo.example.org/v2")},
      {9, 308, "../a b",
       follow("POST with body with authorization to https://repo.example.org/api/a%20b")},
      {1, 302, "HTTPS://repo.example.org/up",
       follow("GET with authorization to HTTPS://repo.example.org/up")},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, KeepsAMethodWithoutBodyOnlyAlongA307Or308) {
  Hop current = postTo("https://repo.example.org/api/files/x");
  current.method = Method::Delete;
  current.with_body = false;
  const std::string_view kFrom = " from https://repo.example.org/api/files/x";
  const auto follow = [&kFrom](std::string_view what) {
    return std::string(what) + std::string(kFrom);
  };
  const RedirectCase cases[] = {
      {1, 307, "/v2", follow("DELETE with authorization to https://repo.example.org/v2")},
      {1, 308, "/v2", follow("DELETE with authorization to https://repo.example.org/v2")},
      {1, 301, "/v2", follow("GET with authorization to https://repo.example.org/v2")},
      {1, 303, "/v2", follow("GET with authorization to https://repo.example.org/v2")},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, SendsAuthorizationOnlyToTheSameHostOrASubdomainOnTheSamePort) {
  const Hop current = postTo("https://repo.example.org/api/files/x");
  const std::string_view kFrom = " from https://repo.example.org/api/files/x";
  const auto follow = [&kFrom](std::string_view what) {
    return std::string(what) + std::string(kFrom);
  };
  const RedirectCase cases[] = {
      {1, 307, "https://REPO.example.org:443/a",
       follow("POST with body with authorization to https://REPO.example.org:443/a")},
      {1, 307, "https://eu.repo.example.org/a",
       follow("POST with body with authorization to https://eu.repo.example.org/a")},
      {1, 307, "https://mirror.example.org/a",
       follow("POST with body to https://mirror.example.org/a")},
      {1, 307, "https://evilrepo.example.org/a",
       follow("POST with body to https://evilrepo.example.org/a")},
      {1, 307, "https://example.org/a", follow("POST with body to https://example.org/a")},
      {1, 307, "https://repo.example.org:8443/a",
       follow("POST with body to https://repo.example.org:8443/a")},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, KeepsADroppedAuthorizationDropped) {
  Hop current = postTo("https://mirror.example.org/a");
  current.with_authorization = false;
  const Redirect redirect = nextHop(current, 2, 307, "/b");
  EXPECT_EQ(describe(redirect),
            "POST with body to https://mirror.example.org/b from https://mirror.example.org/a");
}

TEST(NextHop, FailsWithTheUrlAndCauseOfTheStop) {
  const Hop current = postTo("https://u:secret@repo.example.org/api/files/x");
  const std::string kAtCurrent = "fail at https://***@repo.example.org/api/files/x: ";
  const RedirectCase cases[] = {
      {1, 301, std::nullopt, kAtCurrent + "301 response missing Location header"},
      {1, 302, std::nullopt, kAtCurrent + "302 response missing Location header"},
      {1, 303, std::nullopt, kAtCurrent + "303 response missing Location header"},
      {1, 302, "/a%zz",
       kAtCurrent + R"(failed to parse Location header "/a%zz": invalid URL escape "%zz")"},
      {1, 307, "/a\x01",
       kAtCurrent +
           R"(failed to parse Location header "/a\x01": invalid control character in URL)"},
      {1, 302, "http://repo.example.org/x",
       kAtCurrent + R"(refusing redirect to non-https URL "http://repo.example.org/x")"},
      {1, 308, "HTTP://a:pw@mirror.example.org/x",
       kAtCurrent + R"(refusing redirect to non-https URL "HTTP://***@mirror.example.org/x")"},
      {1, 307, "ftp://mirror.example.org/x",
       kAtCurrent + R"(refusing redirect to non-https URL "ftp://mirror.example.org/x")"},
      {10, 302, "/next", "fail at https://***@repo.example.org/next: stopped after 10 redirects"},
      {10, 307, "http://mirror.example.org/x",
       "fail at http://mirror.example.org/x: stopped after 10 redirects"},
      {10, 302, "/a%zz",
       kAtCurrent + R"(failed to parse Location header "/a%zz": invalid URL escape "%zz")"},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, QuotesWhatTheServerWroteOnceAndClipsIt) {
  const Hop current = postTo("https://repo.example.org/api/files/x");
  const std::string kAtCurrent = "fail at https://repo.example.org/api/files/x: ";
  const std::string long_path = "/" + std::string(60000, 'a');
  const std::string long_http = "http://repo.example.org" + long_path;
  const RedirectCase cases[] = {
      {1, 302, long_path + "%zz",
       kAtCurrent + "failed to parse Location header \"" + long_path.substr(0, 512) +
           R"(": invalid URL escape "%zz")"},
      {1, 302, long_http,
       kAtCurrent + "refusing redirect to non-https URL \"" + long_http.substr(0, 512) + "\""},
      {1, 307, "https://repo.example.org:" + std::string(60000, 'p') + "/x",
       kAtCurrent + "failed to parse Location header \"https://repo.example.org:" +
           std::string(512 - 25, 'p') + "\": invalid port \":" + std::string(511, 'p') +
           "\" after host"},
      {1, 302, "https://" + std::string(60000, '-') + "/x",
       kAtCurrent + "failed to parse Location header \"https://" + std::string(504, '-') +
           "\": invalid host \"" + std::string(512, '-') + "\""},
  };
  expectDecisions(current, std::begin(cases), std::end(cases));
}

TEST(NextHop, TakesABodyThatHoldsASecretOnlyWhereAuthorizationGoes) {
  const Hop current = postTo("https://repo.example.org/api/publish/x");
  const std::string kFrom = " from https://repo.example.org/api/publish/x";
  struct SecretCase {
    int status;
    std::string location;
    std::string decision;
  };
  const SecretCase cases[] = {
      {307, "/moved",
       "POST with body with authorization to https://repo.example.org/moved" + kFrom},
      {308, "https://a.repo.example.org/x",
       "POST with body with authorization to https://a.repo.example.org/x" + kFrom},
      {307, "https://other.example.org/x",
       "fail at https://repo.example.org/api/publish/x: refusing to send the request body to "
       "another host \"other.example.org\""},
      {308, "https://repo.example.org:8443/x",
       "fail at https://repo.example.org/api/publish/x: refusing to send the request body to "
       "another host \"repo.example.org:8443\""},
      // A 303 turns the request into a GET: no body goes along.
      {303, "https://other.example.org/x", "GET to https://other.example.org/x" + kFrom},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
    EXPECT_EQ(describe(nextHop(current, 1, c.status, c.location, /*body_holds_secret=*/true)),
              c.decision);
  }
}

}  // namespace
}  // namespace debpublish
