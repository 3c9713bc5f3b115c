#include "package/debian_version.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace debpublish {
namespace {

// What dpkg says of `a OP b`: its exit status, 0 when it holds, 1 when not, 2 when dpkg refuses
// a version.
int dpkgStatus(const std::string& a, const char* op, const std::string& b) {
  const std::string command =
      "dpkg --compare-versions '" + a + "' " + op + " '" + b + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool dpkgSays(const std::string& a, const char* op, const std::string& b) {
  return dpkgStatus(a, op, b) == 0;
}

int signOf(int order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

// The relation that compareDebianVersions gives, as dpkg --compare-versions names it.
const char* relationOf(std::string_view a, std::string_view b) {
  const int order = compareDebianVersions(a, b);
  return order < 0 ? "lt" : (order > 0 ? "gt" : "eq");
}

// Pairs of versions, the first older than the second, where an ordering goes wrong most easily.
const struct {
  const char* older;
  const char* newer;
} kOrdered[] = {
    // "~" before everything, even the end; the end before everything else.
    {"1.0~rc1", "1.0"},
    {"1.0~~", "1.0~"},
    {"1.0~", "1.0"},
    {"1.0~~a", "1.0~"},
    {"1.0~rc1~git", "1.0~rc1"},
    {"1.0", "1.0.0"},
    {"1.0", "1.0a"},
    {"1.0-1~bpo1", "1.0-1"},
    {"1.0-1", "1.0-1+b1"},
    // Letters before every other character; other characters by their bytes.
    {"1.0a", "1.0+b1"},
    {"1.0Z", "1.0a"},
    {"1.0z", "1.0+"},
    {"1.0+", "1.0."},
    {"1.0a", "1.0."},
    {"a", "b"},
    {"1.0-a", "1.0-b"},
    // Digits as numbers, of any length.
    {"1.9", "1.10"},
    {"1.0-9", "1.0-10"},
    {"1.099", "1.100"},
    {"1.18446744073709551615", "1.18446744073709551616"},
    {"1.99999999999999999999999", "1.100000000000000000000000"},
    // The epoch first, as a number, then the upstream version, then the revision.
    {"1.0.1", "1:0.5"},
    {"2:0.1", "10:0.1"},
    {"9:9.9-9", "10:0"},
    {"0:1.0", "1.0-0.1"},
    {"1.0", "1.0-1"},
    {"1.0-1", "1.0.1"},
    {"1.0-1", "1.0-1.1"},
    {"2147483646:1", "2147483647:0"},
    // The revision begins after the last hyphen, the upstream version after the first colon.
    {"1-2-3", "1-2-4"},
    {"1-2-9", "1-3-1"},
    {"1:2:3", "1:2:4"},
    {"1:2:9", "1:3:1"},
};

TEST(DebianVersion, OrdersVersionsAsDpkgDoes) {
  for (const auto& c : kOrdered) {
    SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
    ASSERT_TRUE(dpkgSays(c.older, "lt", c.newer));
    EXPECT_LT(compareDebianVersions(c.older, c.newer), 0);
    EXPECT_GT(compareDebianVersions(c.newer, c.older), 0);
    EXPECT_EQ(compareDebianVersions(c.older, c.older), 0);
  }
}

TEST(DebianVersion, TakesTheSameVersionWrittenOtherwiseAsTheSame) {
  for (const auto& [a, b] :
       {std::pair{"0:1.0", "1.0"}, std::pair{"1.0-0", "1.0"}, std::pair{"1.00", "1.0"},
        std::pair{"1.0-00", "1.0"}, std::pair{"007:1.0", "7:1.0"}, std::pair{"1.0-1.0", "1.0-1.00"},
        std::pair{" 1.0-1\t", "1.0-1"}}) {
    SCOPED_TRACE(std::string(a) + " = " + b);
    ASSERT_TRUE(dpkgSays(a, "eq", b));
    EXPECT_EQ(compareDebianVersions(a, b), 0);
    EXPECT_EQ(compareDebianVersions(b, a), 0);
  }
}

// Texts that are no version: each older than every version, and ordered by their bytes among
// themselves, so that sorting by the comparison stays well defined.
TEST(DebianVersion, PutsTextsThatAreNoVersionBeforeEveryVersionInTheOrderOfTheirBytes) {
  // dpkg refuses each of these.
  const std::vector<std::string> refused = {
      " ",     "1 .0",    "1.0 -1",       "1: 1",
      "1:",    ":1",      "a:1",          "1a:1",
      "0x1:1", "1.0-1:2", "1.0-",         "1:1-",
      "1:-1",  "1.0-1-",  "2147483648:1", "99999999999999999999:1",
  };
  // dpkg takes these, as "no version" and as the epoch 1: here they are no versions, since an
  // epoch is an unsigned number in digits.
  const std::vector<std::string> taken = {"", "+1:1"};
  EXPECT_TRUE(dpkgSays("", "lt", "~~~~~~~~"));
  EXPECT_TRUE(dpkgSays("+1:1", "eq", "1:1"));
  for (const std::string& text : refused) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(dpkgStatus(text, "eq", text), 2);
  }
  const std::vector<std::string> versions = {"~~~~~~~~", "0", "0:0", "1.0-1", "2147483647:9"};
  std::vector<std::string> texts = refused;
  texts.insert(texts.end(), taken.begin(), taken.end());
  for (const std::string& text : texts) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(compareDebianVersions(text, text), 0);
    for (const std::string& version : versions) {
      SCOPED_TRACE("against " + version);
      EXPECT_LT(compareDebianVersions(text, version), 0);
      EXPECT_GT(compareDebianVersions(version, text), 0);
    }
    for (const std::string& other : texts) {
      SCOPED_TRACE("against \"" + other + "\"");
      EXPECT_EQ(signOf(compareDebianVersions(text, other)), signOf(text.compare(other)));
    }
  }
}

// Versions made from pieces that meet the order's hard cases, and pairs of them: mostly a
// version and a near neighbour (a piece replaced, added or taken away, or the same version
// written otherwise), else two unrelated ones. mt19937's output is fixed by the standard, so the
// pairs are the same on every machine.
class VersionPairs {
 public:
  std::pair<std::string, std::string> next() {
    Version a = randomVersion();
    Version b = below(4) == 0 ? randomVersion() : neighbourOf(a);
    return {render(a), render(b)};
  }

 private:
  struct Version {
    std::string epoch;  // empty when there is none
    std::vector<std::string> upstream;
    std::vector<std::string> revision;  // empty when there is none
  };

  static constexpr const char* kPieces[] = {
      "0",  "00", "1",  "01", "2", "9", "10", "010",  "99", "100", "18446744073709551616",
      ".",  "+",  "~",  "~~", "a", "b", "z",  "A",    "Z",  "rc",  "~rc",
      "+b", ".a", "..", "+~", "-", ":", "_",  "dfsg", "~~a"};
  static constexpr const char* kEpochs[] = {"0", "1", "2", "01", "10", "2147483647"};

  std::size_t below(std::size_t n) { return engine_() % n; }
  std::string piece() { return kPieces[below(std::size(kPieces))]; }
  std::vector<std::string> pieces(std::size_t most) {
    std::vector<std::string> made(1 + below(most));
    for (std::string& p : made) p = piece();
    return made;
  }

  Version randomVersion() {
    Version v;
    if (below(3) == 0) v.epoch = kEpochs[below(std::size(kEpochs))];
    v.upstream = pieces(5);
    if (below(4) != 0) v.upstream.front() = kPieces[below(6)];  // mostly a digit first
    if (below(2) == 0) v.revision = pieces(3);
    return v;
  }

  Version neighbourOf(Version v) {
    std::vector<std::string>& part = v.revision.empty() || below(2) == 0 ? v.upstream : v.revision;
    const std::size_t at = below(part.size());
    switch (below(8)) {
      case 0:
        part[at] = piece();
        break;
      case 1:
        part.insert(part.begin() + static_cast<std::ptrdiff_t>(at), piece());
        break;
      case 2:
        part.push_back(piece());
        break;
      case 3:
        if (part.size() > 1) part.erase(part.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 4:  // the same number written with a leading zero
        if (part[at].front() >= '0' && part[at].front() <= '9') part[at] = "0" + part[at];
        break;
      case 5:
        v.epoch = v.epoch.empty() ? "0" : "";
        break;
      case 6:
        if (v.revision.empty()) v.revision = {"0"};
        break;
      default:
        break;  // the same version
    }
    return v;
  }

  // The text of a version: a colon stays in the upstream version only after an epoch, a hyphen
  // only before a revision, and neither begins it.
  static std::string render(const Version& v) {
    std::string upstream;
    for (const std::string& p : v.upstream) {
      if ((p == ":" && v.epoch.empty()) || (p == "-" && v.revision.empty())) continue;
      if (upstream.empty() && (p == ":" || p == "-")) continue;
      upstream += p;
    }
    if (upstream.empty()) upstream = "0";
    std::string revision;
    for (const std::string& p : v.revision) {
      if (p != "-" && p != ":") revision += p;
    }
    if (!v.revision.empty() && revision.empty()) revision = "0";
    return (v.epoch.empty() ? "" : v.epoch + ":") + upstream +
           (v.revision.empty() ? "" : "-" + revision);
  }

  std::mt19937 engine_{20270104};
};

// Lines "A<TAB>OP<TAB>B" in $1, the relations that the comparison gives; prints each line for
// which dpkg does not say the same, in four processes at once.
constexpr const char* kAskDpkg = R"sh(set -eu
cd "$(dirname "$1")"
tab=$(printf '\t')
split -n l/4 "$1" part.
for part in part.*; do
  while IFS=$tab read -r a op b; do
    dpkg --compare-versions "$a" "$op" "$b" 2>/dev/null || printf '%s\t%s\t%s\n' "$a" "$op" "$b"
  done <"$part" >"$part.out" &
done
wait
cat part.*.out
)sh";

TEST(DebianVersion, OrdersThousandsOfGeneratedPairsAsDpkgDoes) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  VersionPairs pairs;
  std::map<std::string, int> relations;
  {
    std::ofstream lines(dir.path() / "pairs");
    for (int i = 0; i < 6000; ++i) {
      const auto [a, b] = pairs.next();
      const char* relation = relationOf(a, b);
      ++relations[relation];
      lines << a << '\t' << relation << '\t' << b << '\n';
    }
    ASSERT_TRUE(lines.good());
  }
  // Each relation is well represented, the same version written otherwise among them.
  for (const char* relation : {"lt", "eq", "gt"}) {
    SCOPED_TRACE(relation);
    EXPECT_GE(relations[relation], 600);
  }
  std::ofstream(dir.path() / "ask-dpkg") << kAskDpkg;
  const std::string command =
      "sh '" + (dir.path() / "ask-dpkg").string() + "' '" + (dir.path() / "pairs").string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> dpkg(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(dpkg, nullptr);
  std::string disagreements;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, dpkg.get())) > 0;) {
    disagreements.append(buffer, n);
  }
  EXPECT_EQ(pclose(dpkg.release()), 0);
  EXPECT_EQ(disagreements, "");
}

}  // namespace
}  // namespace debpublish
