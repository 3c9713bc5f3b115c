#include "client/transfer.h"

#include <gtest/gtest.h>

namespace debpublish {
namespace {

struct CauseCase {
  const char* buffer;
  CURLcode code;
  const char* cause;
};

TEST(CurlCause, DropsTimingFromTheErrorBuffer) {
  const CauseCase cases[] = {
      {"Failed to connect to localhost port 1 after 0 ms: Couldn't connect to server",
       CURLE_COULDNT_CONNECT, "Failed to connect to localhost port 1: Couldn't connect to server"},
      {"Connection timed out after 40001 milliseconds", CURLE_OPERATION_TIMEDOUT,
       "Connection timed out"},
      {"Operation timed out after 1000 milliseconds with 0 bytes received",
       CURLE_OPERATION_TIMEDOUT, "Operation timed out with 0 bytes received"},
      {"Resolving timed out after 30000 milliseconds", CURLE_OPERATION_TIMEDOUT,
       "Resolving timed out"},
      // Only a number with its unit is timing.
      {"closed after 3 tries", CURLE_RECV_ERROR, "closed after 3 tries"},
      {"stopped after ms", CURLE_RECV_ERROR, "stopped after ms"},
      {"Empty reply from server\n", CURLE_GOT_NOTHING, "Empty reply from server"},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(curlCause(c.buffer, c.code, Redactor()), c.cause);
  }
}

TEST(CurlCause, FallsBackToTheCodesDescription) {
  char buffer[CURL_ERROR_SIZE] = {};
  EXPECT_EQ(curlCause(buffer, CURLE_GOT_NOTHING, Redactor()),
            curl_easy_strerror(CURLE_GOT_NOTHING));
}

TEST(CurlCause, HidesSecretsThenQuotesWhatIsNotPlainText) {
  const Redactor redactor({"SECRET"});
  const CauseCase cases[] = {
      {"Unsupported proxy syntax in 'http://pu:SECRET@127.0.0.1:99999'", CURLE_COULDNT_CONNECT,
       "Unsupported proxy syntax in 'http://pu:***@127.0.0.1:99999'"},
      {"Unsupported proxy syntax in 'http://127.0.0.1:5\n'", CURLE_COULDNT_CONNECT,
       R"("Unsupported proxy syntax in 'http://127.0.0.1:5\n'")"},
      {"Unsupported proxy syntax in 'http://a\"SECRET\x01'", CURLE_COULDNT_CONNECT,
       R"("Unsupported proxy syntax in 'http://a\"***\x01'")"},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(curlCause(c.buffer, c.code, redactor), c.cause);
  }
}

}  // namespace
}  // namespace debpublish
