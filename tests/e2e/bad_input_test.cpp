// Settings of any bytes and any length: each run makes exactly the requests it was asked for,
// carrying the bytes it was given, or stops with a clear error.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

// Every byte value that an environment variable can hold, in order.
std::string everyByte() {
  std::string bytes;
  for (int byte = 0x01; byte <= 0xff; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// The Authorization value for the credentials, encoded by OpenSSL.
std::string basic(const std::string& user, const std::string& password) {
  const std::string plain = user + ":" + password;
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Basic " + encoded;
}

// `text` in double quotes, as error texts show it: Go's escapes for quotes, backslashes and
// control bytes, and \xNN for each byte that is not part of valid UTF-8. (Only for texts whose
// bytes from 0x80 on are no valid UTF-8.)
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const char* named = nullptr;
    switch (byte) {
      case '\a':
        named = "\\a";
        break;
      case '\b':
        named = "\\b";
        break;
      case '\f':
        named = "\\f";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\r':
        named = "\\r";
        break;
      case '\t':
        named = "\\t";
        break;
      case '\v':
        named = "\\v";
        break;
      case '"':
        named = "\\\"";
        break;
      case '\\':
        named = "\\\\";
        break;
      default:
        break;
    }
    if (named != nullptr) {
      out += named;
    } else if (byte < 0x20 || byte >= 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// `folder` as a publish path writes a prefix: "/" as "_", "_" as "__".
std::string prefixSegment(const std::string& folder) {
  std::string segment;
  for (const char c : folder) segment += c == '_' ? "__" : c == '/' ? "_" : std::string(1, c);
  return segment;
}

struct SettingsCase {
  const char* name;
  Env settings;
  std::vector<std::string> lines;  // what the server receives, in order
  // What the run writes, "{BASE}" for the server's URL and "{DIR}" for the working directory; ""
  // for nothing.
  std::string out;
  // The stand-in that answers the case: the repository, the credentials it expects and the
  // passphrase that the publish body's passphrases decode to, as the settings name them where
  // the stand-in can hold them.
  standin::Options standin{};
};

using SettingsParam = std::tuple<SettingsCase, testsupport::Protocol>;

void PrintTo(const SettingsParam& param, std::ostream* out) {
  const auto& [c, protocol] = param;
  *out << c.name << (protocol == testsupport::Protocol::Http2 ? " over HTTP/2" : " over HTTP/1.1");
}

// The case's name in UpperCamel case, without the characters that no test name takes, and the
// protocol: "the server's own storage" over HTTP/2 is TheServersOwnStorageHttp2.
std::string caseName(const ::testing::TestParamInfo<SettingsParam>& info) {
  const auto& [c, protocol] = info.param;
  std::string name;
  bool word_start = true;
  for (const char ch : std::string_view(c.name)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == ' ') word_start = true;
    if (!std::isalnum(byte)) continue;
    name += word_start ? static_cast<char>(std::toupper(byte)) : ch;
    word_start = false;
  }
  return name + protocolName({protocol, info.index});
}

// A run with the case's settings against a stand-in of the case's options over the protocol.
class Settings : public StandinTest, public ::testing::WithParamInterface<SettingsParam> {
 protected:
  Settings() : StandinTest(std::get<0>(GetParam()).standin, std::get<1>(GetParam())) {}

  // Runs with the case's settings and checks what the stand-in received.
  void expectRequests() {
    const SettingsCase& c = std::get<0>(GetParam());
    const ProcessResult result = publish(c.settings);
    std::string out = c.out;
    if (const std::size_t at = out.find("{BASE}"); at != std::string::npos) {
      out.replace(at, 6, url(""));
    }
    if (const std::size_t at = out.find("{DIR}"); at != std::string::npos) {
      out.replace(at, 5, run_.dir().string());
    }
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    EXPECT_EQ(requestLines(), c.lines);
    if (c.lines.empty()) {
      EXPECT_EQ(server_.connections(), 0);
    }
    const auto requests = server_.requests();
    // The fixture draws long secrets for what a case leaves unset; only a case's own are known.
    const auto setting = [&c](const char* name) {
      const auto found = c.settings.find(name);
      return found == c.settings.end() ? std::string() : found->second;
    };
    if (c.settings.contains("PLUGIN_APT_USERNAME") || c.settings.contains("PLUGIN_APT_PASSWORD")) {
      const std::string authorization =
          basic(setting("PLUGIN_APT_USERNAME"), setting("PLUGIN_APT_PASSWORD"));
      for (const auto& request : requests) {
        EXPECT_EQ(request.header("Authorization"), authorization);
      }
    }
    if (!c.standin.passphrase) return;
    for (const auto& request : requests) {
      if (request.method != "PUT") continue;
      const auto sent = nlohmann::json::parse(request.body, nullptr, false);
      ASSERT_FALSE(sent.is_discarded()) << request.body;
      EXPECT_EQ(sent.value("Passphrase", ""), *c.standin.passphrase);
      EXPECT_EQ(sent.value(nlohmann::json::json_pointer("/Signing/Passphrase"), ""),
                *c.standin.passphrase);
    }
  }
};

std::vector<SettingsCase> settingsCases() {
  const std::string all = everyByte();
  // 0x01 to 0x7f, then U+FFFD for each of the 128 bytes that are no valid UTF-8.
  std::string all_decoded = all.substr(0, 0x7f);
  for (int i = 0; i < 128; ++i) all_decoded += "\xef\xbf\xbd";
  const std::string kNoUrl = ": holds the control byte 0x01, which no URL can carry";
  // 0x20 to 0x7e, then the bytes from 0x80 on.
  const std::string printable = all.substr(0x1f, 0x5f) + all.substr(0x7f);
  // A repository, storage or folder of bytes that are no valid UTF-8 is none that the stand-in
  // can hold, as its replies are JSON: the runs that send a request with one meet the stand-in
  // of "main", as do the runs that stop before any request.
  return {
      {"credentials of every byte",
       {{"PLUGIN_APT_USERNAME", all}, {"PLUGIN_APT_PASSWORD", all}},
       lines::run(),
       "",
       {.user = all, .password = all}},
      {"passphrase of every byte",
       {{"PLUGIN_GPG_PASSWORD", all}},
       lines::run(),
       "",
       {.passphrase = all_decoded}},
      // A control byte in a setting that a URL carries stops the run before any request.
      {"repository of every byte",
       {{"PLUGIN_REPO", all}},
       {},
       "PLUGIN_REPO is " + quoted(all) + kNoUrl},
      {"repository with a line break and a header field",
       {{"PLUGIN_REPO", "main\r\nX-Injected: 1"}},
       {},
       R"(PLUGIN_REPO is "main\r\nX-Injected: 1": holds the control byte 0x0d, which no URL can )"
       "carry"},
      {"repository of format characters and a bad escape",
       {{"PLUGIN_REPO", "100%\xe2\x80\x8b\xe2\x80\xae"}},
       {lines::upload()},
       R"(parse "/api/repos/100%\u200b\u202e/file/hello-1.0-1": invalid URL escape "%\xe2\x80")",
       {.repo = "100%\xe2\x80\x8b\xe2\x80\xae"}},
      {"folder and distribution of every byte",
       {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", all}, {"PLUGIN_DISTRO", all}},
       {},
       "PLUGIN_DISTRO is " + quoted(all) + kNoUrl},
      {"storage of every byte",
       {{"PLUGIN_STORAGE", all}},
       {},
       "PLUGIN_STORAGE is " + quoted(all) + kNoUrl},
      {"the server's own storage and a folder of every byte",
       {{"PLUGIN_STORAGE", "local"}, {"PLUGIN_FOLDER", all}},
       {},
       "PLUGIN_FOLDER is " + quoted(all) + kNoUrl},
      {"storage and folder of every byte but the control bytes",
       {{"PLUGIN_STORAGE", printable}, {"PLUGIN_FOLDER", printable}},
       {lines::upload(), lines::add()},
       "parse " + quoted("/api/publish/" + printable + ":" + prefixSegment(printable) + "/stable") +
           R"(: invalid URL escape "%&'")"},
      {"replace with a passphrase of every byte",
       {{"PLUGIN_REPLACE", "true"}, {"PLUGIN_GPG_PASSWORD", all}},
       {lines::upload(), lines::add({.replace = true}), lines::publish()},
       "",
       {.passphrase = all_decoded}},
      {"dry run and request log of every byte",
       {{"PLUGIN_DRY_RUN", all}, {"PLUGIN_DEBUG", all}},
       {},
       "PLUGIN_DRY_RUN is " + quoted(all) + ": set it to true or false"},
      {"dry run of 1",
       {{"PLUGIN_DRY_RUN", "1"}},
       {},
       R"(PLUGIN_DRY_RUN is "1": set it to true or false)"},
      {"check of yes",
       {{"PLUGIN_VERIFY", "yes"}},
       {},
       R"(PLUGIN_VERIFY is "yes": set it to true or false)"},
      {"request log of a space and true",
       {{"PLUGIN_DEBUG", " true"}},
       {},
       R"(PLUGIN_DEBUG is " true": set it to true or false)"},
      {"flags of false in capitals",
       {{"PLUGIN_DRY_RUN", "FALSE"}, {"PLUGIN_VERIFY", "False"}, {"PLUGIN_DEBUG", "fAlSe"}},
       lines::run(),
       ""},
      {"count of every byte",
       {{"PLUGIN_KEEP", all}},
       {},
       "PLUGIN_KEEP is " + quoted(all) + ": set it to a count of 1 or more, or leave it empty"},
      {"count of 0",
       {{"PLUGIN_KEEP", "0"}},
       {},
       R"(PLUGIN_KEEP is "0": set it to a count of 1 or more, or leave it empty)"},
      {"count of a digit and a control byte",
       {{"PLUGIN_KEEP", "2\n"}},
       {},
       R"(PLUGIN_KEEP is "2\n": set it to a count of 1 or more, or leave it empty)"},
      // The patterns that match nothing leave the one that matches its package.
      {"package patterns of every byte beside one that matches",
       {{"PLUGIN_PACKAGES", all + " hello_*.deb"}},
       lines::run(),
       ""},
      {"dry run with a repository of every byte",
       {{"PLUGIN_DRY_RUN", "true"}, {"PLUGIN_REPO", all}},
       {},
       "PLUGIN_REPO is " + quoted(all) + kNoUrl},
      {"all six set and empty",
       {{"PLUGIN_REPO", ""},
        {"PLUGIN_GPG_PASSWORD", ""},
        {"PLUGIN_DISTRO", ""},
        {"PLUGIN_FOLDER", ""},
        {"PLUGIN_APT_USERNAME", ""},
        {"PLUGIN_APT_PASSWORD", ""}},
       {},
       "PLUGIN_REPO is not set: set it to the name of the local repository"},
  };
}

TEST_P(Settings, ReachTheRequestsByteForByteOrStopTheRun) { expectRequests(); }

INSTANTIATE_TEST_SUITE_P(BadInput, Settings,
                         ::testing::Combine(::testing::ValuesIn(settingsCases()),
                                            ::testing::Values(testsupport::Protocol::Http1,
                                                              testsupport::Protocol::Http2)),
                         caseName);

std::vector<SettingsCase> longOrNumericCases() {
  const std::string long_host = "https://" + std::string(120'000 - 8, 'a');
  const std::string separators(120u << 10, ',');
  return {
      // libcurl would read each of these hosts as 127.0.0.1.
      {"a hexadecimal address",
       {{"PLUGIN_APT_URL", "https://0x7f000001:1"}},
       {},
       R"(invalid PLUGIN_APT_URL "https://0x7f000001:1": has an invalid host)"},
      {"a decimal address of one number",
       {{"PLUGIN_APT_URL", "https://2130706433:1"}},
       {},
       R"(invalid PLUGIN_APT_URL "https://2130706433:1": has an invalid host)"},
      {"a URL of 120,000 bytes",
       {{"PLUGIN_APT_URL", long_host}},
       {},
       "invalid PLUGIN_APT_URL \"" + long_host.substr(0, 512) + "\": has an invalid host"},
      {"a pattern of 120 KiB",
       {{"PLUGIN_PACKAGES", std::string(120u << 10, 'p')}},
       {},
       "no Debian package in the working directory \"{DIR}\": no entry matches PLUGIN_PACKAGES \"" +
           std::string(512, 'p') + "\""},
      {"120 KiB of separators",
       {{"PLUGIN_PACKAGES", separators}},
       {},
       "PLUGIN_PACKAGES \"" + separators.substr(0, 512) + "\" names no pattern"},
  };
}

using LongOrNumericSettings = Settings;

TEST_P(LongOrNumericSettings, StopTheRunWithAClippedText) { expectRequests(); }

INSTANTIATE_TEST_SUITE_P(BadInput, LongOrNumericSettings,
                         ::testing::Combine(::testing::ValuesIn(longOrNumericCases()),
                                            ::testing::Values(testsupport::Protocol::Http1)),
                         caseName);

// The stand-in holds the repository of 64 KiB, but no folder or distribution of 64 KiB, which
// would name a directory longer than a file name may be: it answers the publish as a server
// without that publication does.
std::vector<SettingsCase> settingsOf64KiB() {
  const std::string big(64u << 10, 'r');
  const std::string publication = "s3:" + big + ":" + big + "/" + big;
  return {
      {"all six of 64 KiB",
       {{"PLUGIN_REPO", big},
        {"PLUGIN_GPG_PASSWORD", big},
        {"PLUGIN_DISTRO", big},
        {"PLUGIN_FOLDER", big},
        {"PLUGIN_APT_USERNAME", big},
        {"PLUGIN_APT_PASSWORD", big}},
       {lines::upload(), lines::add({.repo = big}), lines::publish({.publication = publication})},
       // The secret of 64 KiB is redacted wherever it shows.
       "the package was added to the repository but not published (--dry-run or "
       "PLUGIN_VERIFY=true checks the publication first): Put "
       "\"{BASE}/api/publish/s3:***:***/***\": "
       "404 Not Found: {\"error\":\"unable to update: published repository s3:***",
       {.repo = big, .user = big, .password = big, .passphrase = big}},
  };
}

// Over HTTP/1.1 only: the test server's HTTP/2 side (nghttp2) takes no header field over 64 KiB.
using SettingsOf64KiB = Settings;

TEST_P(SettingsOf64KiB, ReachTheRequests) { expectRequests(); }

INSTANTIATE_TEST_SUITE_P(BadInput, SettingsOf64KiB,
                         ::testing::Combine(::testing::ValuesIn(settingsOf64KiB()),
                                            ::testing::Values(testsupport::Protocol::Http1)),
                         caseName);

using BadInput = StandinTest;

// A misspelt setting is named on standard error, with the setting it most likely means, and the
// run goes on without it.
TEST_F(BadInput, NamesEachUnknownPluginVariableAndRunsOn) {
  const ProcessResult result = publish({{"PLUGIN_VERFIY", "true"},
                                        {"PLUGIN_PACKAGE", "*.deb"},
                                        {"PLUGIN_DISTRIBUTION", "main"},
                                        {"PLUGIN_TOKEN", "x"}});
  EXPECT_EQ(result.err,
            "ignoring PLUGIN_DISTRIBUTION: no such setting (did you mean PLUGIN_DISTRO?)\n"
            "ignoring PLUGIN_PACKAGE: no such setting (did you mean PLUGIN_PACKAGES?)\n"
            "ignoring PLUGIN_TOKEN: no such setting\n"
            "ignoring PLUGIN_VERFIY: no such setting (did you mean PLUGIN_VERIFY?)\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // Without the check that PLUGIN_VERIFY would have made.
  EXPECT_EQ(requestLines(), lines::run());
}

}  // namespace
}  // namespace e2e
