/*
 * Gives verdictOf hand-written gpgv status lines, and whether gpgv exited with zero, and checks
 * the verdict; gpgv itself is not run. Good takes GOODSIG, VALIDSIG and a zero exit together, and
 * one further signature that cannot be checked spoils it. BADSIG gives Bad, and the other cases
 * give NotTheKey.
 */
#include "util/gpgv.h"

#include <gtest/gtest.h>

#include <string>

namespace debpublish {
namespace {

using Kind = SignatureVerdict::Kind;

constexpr const char* kGood = "[GNUPG:] GOODSIG 537D772F34CB9D7F T <t@repo.example.test>\n";
constexpr const char* kValid =
    "[GNUPG:] VALIDSIG EF4B8DB51F3CF596E31712A6537D772F34CB9D7F 2026-12-31 1798750690 0 4 0 22 8 "
    "01 EF4B8DB51F3CF596E31712A6537D772F34CB9D7F\n";

TEST(Gpgv, JudgesTheStatusLinesAsAptDoes) {
  // Lines that come ahead of a signature's result and do not decide the verdict themselves.
  const std::string sig = "[GNUPG:] NEWSIG\n[GNUPG:] KEY_CONSIDERED EF4B 0\n";
  const struct {
    const char* name;
    // Only lines marked [GNUPG:] count: the bare words GOODSIG and VALIDSIG give NotTheKey even
    // with a zero exit.
    std::string status;
    bool exited_zero;
    Kind kind;
  } cases[] = {
      {"a good and valid signature", sig + kGood + kValid, true, Kind::Good},
      {"good, but not valid", sig + kGood, true, Kind::NotTheKey},
      {"valid, but not good", sig + kValid, true, Kind::NotTheKey},
      {"good and valid, but gpgv failed", sig + kGood + kValid, false, Kind::NotTheKey},
      {"a second signature that cannot be checked",
       sig + kGood + kValid + "[GNUPG:] ERRSIG 1234 22 8 01 1798750690 9 -\n", true,
       Kind::NotTheKey},
      {"a bad signature", sig + "[GNUPG:] BADSIG 537D772F34CB9D7F T <t@repo.example.test>\n", false,
       Kind::Bad},
      {"another key",
       sig + "[GNUPG:] ERRSIG 537D 22 8 01 1798750690 9 -\n[GNUPG:] NO_PUBKEY 537D\n", false,
       Kind::NotTheKey},
      {"no signature", "[GNUPG:] NODATA 1\n", false, Kind::NotTheKey},
      {"the words outside status lines", std::string("GOODSIG\nVALIDSIG\n"), true, Kind::NotTheKey},
      {"nothing", "", true, Kind::NotTheKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdictOf(c.status, c.exited_zero), c.kind);
  }
}

}  // namespace
}  // namespace debpublish
