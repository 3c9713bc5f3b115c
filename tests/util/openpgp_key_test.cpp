#include "util/openpgp_key.h"

#include <gtest/gtest.h>

#include <string>

namespace debpublish {
namespace {

// A public-key packet of the old format (tag 6) with a 13-byte body, and its armour's parts.
const std::string kKey("\x99\x00\x0dpublic-key-01", 16);
constexpr const char* kKeyBase64 = "mQANcHVibGljLWtleS0wMQ==";
constexpr const char* kKeyChecksum = "=pusa";

std::string armoured(std::string_view body, std::string_view checksum = kKeyChecksum,
                     std::string_view eol = "\n") {
  std::string text = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
  text += eol;
  text += "Comment: test key";
  text += eol;
  text += eol;
  text += body;
  text += eol;
  if (!checksum.empty()) {
    text += checksum;
    text += eol;
  }
  text += "-----END PGP PUBLIC KEY BLOCK-----";
  text += eol;
  return text;
}

TEST(OpenPgpKey, DecodesAnArmouredBlockAndTakesBinaryDataAsItIs) {
  const std::string body = kKeyBase64;
  // The Base64 lines may be split anywhere.
  const std::string split = body.substr(0, 5) + "\n" + body.substr(5);
  const std::string new_format("\xc6\x0dpublic-key-01", 15);
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"armoured, with checksum", armoured(body), kKey},
      {"armoured, without checksum", armoured(body, ""), kKey},
      {"armoured, with CRLF line ends", armoured(body, kKeyChecksum, "\r\n"), kKey},
      {"armoured, split over lines", armoured(split), kKey},
      {"armoured, with text around it", "the key:\n" + armoured(body) + "that was it\n", kKey},
      {"binary, old format", kKey, kKey},
      {"binary, new format", new_format, new_format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> key = binaryPublicKey(c.text);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key.value(), c.expected);
  }
}

TEST(OpenPgpKey, FailsOnWhatHoldsNoKeyNamingWhy) {
  std::string cut = armoured(kKeyBase64);
  cut.resize(cut.find("-----END"));
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"plain text", "/keys/repo.asc", "holds no OpenPGP public key"},
      {"a binary signature packet", std::string("\x88\x00\x03sig", 6),
       "holds no OpenPGP public key"},
      {"no END line", cut, "has an armoured block without its END line"},
      {"a checksum of other data", armoured(kKeyBase64, "=AAAA"),
       "has an armoured block whose checksum does not match"},
      {"no Base64", armoured("mQAN*HVibGljLWtleS0wMQ=="),
       "has an armoured block that is no Base64"},
      {"a cut group", armoured("mQANcHVibGljLWtleS0wMQ"),
       "has an armoured block that is no Base64"},
      {"a signature in armour", armoured("iAADc2ln", "=cBdS"),
       "has an armoured block that holds no public key"},
      // A private key is named so, and nothing else of it shown.
      {"a binary secret key, old format", std::string("\x95\x00\x03sec", 6), "holds a private key"},
      {"a binary secret subkey, new format", std::string("\xc7\x03sub", 5), "holds a private key"},
      {"an armoured private key block",
       "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQADc2Vj\n-----END PGP PRIVATE KEY BLOCK-----\n",
       "holds a private key"},
      {"a secret key in a public key's armour", armoured("lQADc2Vj", ""), "holds a private key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> key = binaryPublicKey(c.text);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), c.error);
  }
}

}  // namespace
}  // namespace debpublish
