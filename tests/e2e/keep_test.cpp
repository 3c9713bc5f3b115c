// PLUGIN_KEEP: after the add, the listing of the added package's versions, the one delete of the
// old ones by Debian version order, the repeat after a reference another run removed, and the
// failures that remove nothing more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

// A delete of `refs` as deleteBodies shows it: its media type and its body.
std::string deleted(const std::vector<std::string>& refs) {
  // The outer braces make a JSON object and dump() without an indent writes it compactly, so refs
  // {"A", "B"} give `application/json {"PackageRefs":["A","B"]}`. The result is compared as text,
  // so the order of `refs` counts.
  return "application/json " + nlohmann::json{{"PackageRefs", refs}}.dump();
}

// The package files of other runs, by name: hello_VERSION_amd64.deb of bytes that are no package,
// which the stand-in names after its file, the same bytes for the same version.
using Files = std::map<std::string, std::string>;
Files versionFiles(const std::vector<std::string>& versions) {
  Files files;
  for (const std::string& version : versions) {
    files["hello_" + version + "_amd64.deb"] = "build hello " + version;
  }
  return files;
}

// Another run that starts at the first request of `line` of the run under test and ends before
// the stand-in answers it, as when another run changed the repository between two requests of
// that one. The other run's own requests of `line` get the stand-in's reply.
class Meanwhile {
 public:
  // The line and the run go into the shared state, not into members, so copies of a Meanwhile and
  // the overrides made from it work on one state.
  Meanwhile(std::string line, std::function<ProcessResult()> run) {
    shared_->line = std::move(line);
    shared_->run = std::move(run);
  }

  standin::Server::Override override() const {
    return [shared = shared_](const RecordedRequest& request,
                              const standin::Server::Real&) -> std::optional<Reply> {
      {
        // The lock covers just the test and the setting of `started`. The other run's requests
        // come back through this same override while run() is still working, so holding the mutex
        // across run() would block them and neither run could end.
        const std::lock_guard lock(shared->mutex);
        if (shared->started || lineOf(request) != shared->line) {
          return std::nullopt;
        }
        // Set before the run starts, not after it, so that the other run's own request of `line`
        // passes straight through instead of starting a further run.
        shared->started = true;
      }
      ProcessResult result = shared->run();
      const std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
      return std::nullopt;
    };
  }
  // What the other run left behind, once it ran.
  std::optional<ProcessResult> result() const {
    // Gives a copy, which is empty until the other run has ended. The tests assert that it holds a
    // value before they read from it, since a run that never started leaves nothing to read.
    const std::lock_guard lock(shared_->mutex);
    return shared_->result;
  }

 private:
  struct Shared {
    std::string line;
    std::function<ProcessResult()> run;
    std::mutex mutex;
    bool started = false;
    std::optional<ProcessResult> result;
  };
  // Copying a Meanwhile copies this pointer, so the copy in a table of cases sees the result of a
  // run that the original's override started.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class KeepTest : public StandinTest {
 protected:
  // Installs the recording override with no replies of the test's own, so listedRef also works in
  // tests that never call answer or reply.
  KeepTest() { answer(nullptr); }

  // Every request gets the reply of `then` (the stand-in's own when it gives none), and the
  // references of the stand-in's listings of hello amd64 are kept for listedRef.
  void answer(standin::Server::Override then) {
    // A later call replaces `then` but captures the same `listed`, so references recorded before
    // the change remain available.
    server_.setOverride([listed = listed_, then = std::move(then)](
                            const RecordedRequest& request,
                            const standin::Server::Real& real) -> std::optional<Reply> {
      const standin::Server::Real keeping = [&request, &real, &listed] {
        Reply reply = real();
        // With exceptions turned off, a body that is no JSON gives a discarded value, for which
        // is_array() is false, so such replies pass on unrecorded.
        const nlohmann::json refs = nlohmann::json::parse(reply.body, nullptr, false);
        if (lineOf(request) == lines::versions() && refs.is_array()) {
          const std::lock_guard lock(listed->mutex);
          for (const nlohmann::json& ref : refs) listed->refs.insert(ref.get<std::string>());
        }
        return reply;
      };
      std::optional<Reply> reply = then ? then(request, keeping) : std::nullopt;
      return reply ? reply : keeping();
    });
  }
  // The test's replies in place of the stand-in's, its listings still kept.
  void reply(const Replies& replies) { answer(replies.override()); }

  // The reference "Pamd64 hello VERSION HASH" that a listing of the stand-in named.
  std::string listedRef(const std::string& version) const {
    const std::lock_guard lock(listed_->mutex);
    for (const std::string& ref : listed_->refs) {
      // The space after the version ends the match: without it, "1.0" would also match the
      // references of 1.0-1 and 1.0.1.
      if (ref.starts_with("Pamd64 hello " + version + " ")) return ref;
    }
    // A text that equals no reference makes the caller's comparison fail and names the version
    // that was not listed.
    return "no listed hello " + version;
  }
  // The references come back in the order of `versions`, which must be the order the delete is
  // expected to send, newest first.
  std::vector<std::string> listedRefs(const std::vector<std::string>& versions) const {
    std::vector<std::string> refs;
    for (const std::string& version : versions) refs.push_back(listedRef(version));
    return refs;
  }

  // Another run in a directory of its own that publishes `files` with the settings `extra`.
  ProcessResult otherRun(const Files& files, Env extra = {}) const {
    for (const auto& [name, bytes] : files) writeFile(other_.dir() / name, bytes);
    extra.emplace("PLUGIN_PACKAGES", "*.deb");
    ProcessResult result = other_.publish(env(std::move(extra)));
    // other_ lives as long as the test and its runs publish "*.deb", so files left here would be
    // published again by the next call, bringing back versions that a run had removed.
    for (const auto& [name, bytes] : files) std::filesystem::remove(other_.dir() / name);
    return result;
  }
  // The versions of hello amd64 that earlier runs published.
  void seed(const std::vector<std::string>& versions) const {
    // Sets no PLUGIN_KEEP, so all the given versions stay in the repository beside what is already
    // there.
    const ProcessResult seeded = otherRun(versionFiles(versions));
    // A fatal assertion in a helper leaves the helper, not the test that called it.
    ASSERT_EQ(seeded.out, "");
  }
  // The run's package file becomes `name` of `bytes`.
  void runPackage(const std::string& name, const std::string& bytes) const {
    // Removes the package file that the run's directory starts with, so that the new one is the
    // only package published. A second call would not remove the file of the first.
    std::filesystem::remove(run_.dir() / "hello_1.0-1_amd64.deb");
    writeFile(run_.dir() / name, bytes);
  }

  // The media type and the body of each delete of packages from the `from`-th request on.
  std::vector<std::string> deleteBodies(std::size_t from) const {
    std::vector<std::string> bodies;
    const std::vector<RecordedRequest> requests = server_.requests();
    // `from` is a size taken from requestLines(), used here as an index into requests(), so both
    // must hold one entry for each request in the same order.
    for (std::size_t i = from; i < requests.size(); ++i) {
      const RecordedRequest& request = requests[i];
      if (lineOf(request) != lines::removePackages()) continue;
      // A delete without a media type shows as "no media type" and so fails the comparison rather
      // than passing unnoticed.
      bodies.push_back(request.header("Content-Type").value_or("no media type") + " " +
                       request.body);
    }
    return bodies;
  }
  // "NAME VERSION" of each package that the publication's index of `architecture` lists.
  std::set<std::string> published(const std::string& architecture) const {
    std::ifstream index(server_dir_.path() / "public" / server_.options().folder / "dists" /
                        server_.options().distro / "main" / ("binary-" + architecture) /
                        "Packages");
    std::set<std::string> packages;
    std::string line, name;
    while (std::getline(index, line)) {
      // Both prefixes are nine characters long, hence substr(9). The name is carried to the
      // following Version line, so this needs Package to come before Version in a stanza.
      if (line.starts_with("Package: ")) name = line.substr(9);
      if (line.starts_with("Version: ")) packages.insert(name + " " + line.substr(9));
    }
    return packages;
  }

  struct Listed {
    std::mutex mutex;
    // References are added and not taken out, so a version can still be looked up after its
    // removal, when the expected delete is put together.
    std::set<std::string> refs;
  };
  std::shared_ptr<Listed> listed_ = std::make_shared<Listed>();
  PublishRun other_;
};

TEST_F(KeepTest, RemovesAllButTheNewestInOneDeleteByDebianVersion) {
  // Versions that no byte or number comparison orders: only a Debian comparison finds
  // 1.0~rc1 < 1.0 < 1.0-1 < 1.0.1 < 1:0.5, which the run adds.
  runPackage("hello_0.5_amd64.deb", builtPackage({.version = "1:0.5"}));
  // The upload directory carries 0.5 without the epoch, as the file name does, while the package
  // itself says 1:0.5.
  const lines::AddLine add{.dir = "hello-0.5"};
  const struct {
    std::string keep;
    // Newest first, the order in which the delete names them. With a count of 2, the sorted list
    // 1:0.5, 1.0.1, 1.0-1, 1.0, 1.0~rc1 keeps its first two and loses the other three.
    std::vector<std::string> removed;
  } cases[] = {
      {"1", {"1.0.1", "1.0-1", "1.0", "1.0~rc1"}},
      {"2", {"1.0-1", "1.0", "1.0~rc1"}},
      {"4", {"1.0~rc1"}},
      {"5", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PLUGIN_KEEP=" + c.keep);
    // Puts back what the round before removed. The versions are given out of order, so the order
    // of adding can't pass for the order of age.
    seed({"1.0.1", "1.0~rc1", "1.0", "1.0-1"});
    // Taken after the seeding, so the seeding run's requests stay out of the comparison.
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish({{"PLUGIN_KEEP", c.keep}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    // A count of 5 equals the number of versions present, so none is old and the run goes from the
    // listing straight to the publish.
    if (c.removed.empty()) {
      EXPECT_EQ(requestLines(before),
                (std::vector<std::string>{lines::upload(add.dir), lines::add(add),
                                          lines::versions(), lines::publish()}));
      continue;
    }
    EXPECT_EQ(requestLines(before),
              (std::vector<std::string>{lines::upload(add.dir), lines::add(add), lines::versions(),
                                        lines::removePackages(), lines::publish()}));
    EXPECT_EQ(deleteBodies(before), std::vector<std::string>{deleted(listedRefs(c.removed))});
  }
}

TEST_F(KeepTest, SendsNoDeleteWhenNothingIsOld) {
  seed({"1.0", "0.9-1"});
  // With the run's own 1.0-1 there are three versions: 3 is the exact limit, 5 lies above it, and
  // the last value is too large for a 64-bit integer yet must count as "keep all" rather than as
  // an error.
  for (const std::string keep : {"5", "3", "99999999999999999999999"}) {
    SCOPED_TRACE(keep);
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish({{"PLUGIN_KEEP", keep}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(requestLines(before),
              (std::vector<std::string>{lines::upload(), lines::add(), lines::versions(),
                                        lines::publish()}));
  }
}

TEST_F(KeepTest, KeepsAnOlderVersionItAddedAndOnlyTheAddedPackage) {
  Files earlier = versionFiles({"1.0.1", "0.9"});
  // A built package, because the epoch comes from its contents: 1:0.5 is newer than 1.0.1 in spite
  // of its smaller number.
  earlier["hello_0.5_amd64.deb"] = builtPackage({.version = "1:0.5"});
  earlier["hello_0.1_i386.deb"] = "build hello 0.1 i386";
  earlier["hello-doc_0.1_amd64.deb"] = "build hello-doc 0.1";
  ASSERT_EQ(otherRun(earlier).out, "");
  runPackage("hello_1.0_amd64.deb", "build hello 1.0");
  const std::size_t before = requestLines().size();
  // With a count of 1 the newest is 1:0.5. The added 1.0 stays as well because this run added it,
  // so 1.0.1 goes although it is newer than 1.0. The i386 package and hello-doc have other keys
  // and are left alone.
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(deleteBodies(before), std::vector<std::string>{deleted(listedRefs({"1.0.1", "0.9"}))});
  EXPECT_EQ(published("amd64"),
            (std::set<std::string>{"hello 1:0.5", "hello 1.0", "hello-doc 0.1"}));
  EXPECT_EQ(published("i386"), std::set<std::string>{"hello 0.1"});
}

TEST_F(KeepTest, ListsAgainWhenAnotherRunRemovedAReferenceFirst) {
  seed({"0.9", "0.8", "0.7"});
  // Between this run's listing and its delete, another run adds 0.7 again and keeps two, which
  // removes 0.8.
  const Meanwhile other(lines::removePackages(), [this] {
    // The other run sees 1.0-1, 0.9, 0.8 and 0.7 and keeps the first two. 0.7 is old too, but
    // stays because that run added it, so its delete names 0.8 alone. The waiting delete of 0.8
    // and 0.7 then meets a missing reference.
    return otherRun(versionFiles({"0.7"}), {{"PLUGIN_KEEP", "2"}});
  });
  answer(other.override());
  const std::size_t before = requestLines().size();
  const ProcessResult result = publish({{"PLUGIN_KEEP", "2"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_TRUE(other.result());
  EXPECT_EQ(other.result()->out, "");
  EXPECT_EQ(other.result()->exit_status, 0);
  const lines::AddLine others{.dir = "hello-0.7"};
  // The first delete stands before the other run's requests because it was recorded when it
  // arrived, though it is answered after them.
  EXPECT_EQ(requestLines(before),
            (std::vector<std::string>{
                lines::upload(), lines::add(), lines::versions(), lines::removePackages(),
                // the other run
                lines::upload(others.dir), lines::add(others), lines::versions(),
                lines::removePackages(), lines::publish(),
                // this one again
                lines::versions(), lines::removePackages(), lines::publish()}));
  // After the failed delete the run works from a new listing, so its second delete names just 0.7,
  // the one old version still there.
  EXPECT_EQ(deleteBodies(before),
            (std::vector<std::string>{deleted(listedRefs({"0.8", "0.7"})),
                                      deleted(listedRefs({"0.8"})), deleted(listedRefs({"0.7"}))}));
  EXPECT_EQ(published("amd64"), (std::set<std::string>{"hello 0.9", "hello 1.0-1"}));
}

TEST_F(KeepTest, FailsWithItsTextAndRemovesNothingMore) {
  seed({"0.9"});
  // One reference more than the 10000 that the error text allows. They are all the same, so it is
  // the length of the list that counts, not the number of different versions.
  const std::vector<std::string> many(10'001, "Pamd64 hello 0.1 681ae7fa7d90f860");
  const std::string list_url = "Get \"" + url(targetOf(lines::versions())) + "\": ";
  const auto listing = [](std::string body) {
    return Replies().on(lines::versions(), {jsonText(200, std::move(body))});
  };
  // A listing that can't be used ends the run at once: neither a delete nor a publish follows.
  const std::vector<std::string> listed = {lines::upload(), lines::add(), lines::versions()};
  // Each row pairs made-up replies with the exact output and requests. The malformed references
  // come close to the right form: one lacks the hash, the other has an empty field between its two
  // spaces. The number is quoted as its JSON text, "7".
  const struct {
    const char* what;
    Replies replies;
    std::string out;
    std::vector<std::string> lines;
  } cases[] = {
      {"a reference of three fields", listing(R"(["Pamd64 hello 0.9"])"),
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )" +
           R"("Pamd64 hello 0.9")",
       listed},
      {"a reference with two spaces", listing(R"(["Pamd64 hello  0.9 ab"])"),
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )" +
           R"("Pamd64 hello  0.9 ab")",
       listed},
      {"a number", listing("[7]"),
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": "7")",
       listed},
      {"no array", listing("{}"),
       list_url + "server answered the version listing of hello amd64 with no JSON array", listed},
      {"a listing too long", listing(nlohmann::json(many).dump()),
       list_url + "server listed more than 10000 references for hello amd64", listed},
      {"a failed delete",
       Replies().on(lines::removePackages(), {jsonReply(500, {{"error", "disk full"}})}),
       named(lines::removePackages()) + R"(: 500 Internal Server Error: {"error":"disk full"})",
       {lines::upload(), lines::add(), lines::versions(), lines::removePackages()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the replies of the row before, so no row sees another's.
    reply(c.replies);
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(requestLines(before), c.lines);
  }
}

TEST_F(KeepTest, GivesUpAfterTheRoundsOfMissingReferences) {
  seed({"0.9"});
  // A server whose listing keeps a reference that its delete says is missing.
  answer([](const RecordedRequest& request, const standin::Server::Real&) -> std::optional<Reply> {
    if (lineOf(request) != lines::removePackages()) return std::nullopt;
    const nlohmann::json body = nlohmann::json::parse(request.body);
    // Names the first reference of the delete's own body, so the error matches what was asked for,
    // and the expected output can be built from listedRef("0.9").
    return jsonReply(404, {{"error", "packages " + body["PackageRefs"][0].get<std::string>() +
                                         ": key not found"}});
  });
  const std::size_t before = requestLines().size();
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
  EXPECT_EQ(result.out, named(lines::removePackages()) + R"(: 404 Not Found: {"error":"packages )" +
                            listedRef("0.9") + R"(: key not found"})");
  EXPECT_EQ(result.exit_status, 1);
  std::vector<std::string> sent = {lines::upload(), lines::add()};
  // Five rounds of a listing and a delete, then the last 404 is reported as the error. No publish
  // follows.
  for (int round = 0; round < 5; ++round) {
    sent.insert(sent.end(), {lines::versions(), lines::removePackages()});
  }
  EXPECT_EQ(requestLines(before), sent);
}

TEST_F(KeepTest, RefusesACountBeforeAnyRequest) {
  // Zero in two spellings, a negative, a word, a fraction and a leading space: the value must be a
  // whole count from its first character on, and the message quotes it unchanged.
  for (const std::string value : {"0", "-1", "two", "1.5", " 1", "00"}) {
    SCOPED_TRACE(value);
    const ProcessResult result = publish({{"PLUGIN_KEEP", value}});
    EXPECT_EQ(result.out, "PLUGIN_KEEP is \"" + value +
                              "\": set it to a count of 1 or more, or leave it empty");
    EXPECT_EQ(result.exit_status, 1);
  }
  // Checked once after all the values. It holds only because this test seeds nothing, as a seeding
  // run would connect too.
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(KeepTest, TheDryRunListsWhatARunWouldRemoveAndRemovesNothing) {
  const Env dry = {{"PLUGIN_DRY_RUN", "true"}};
  std::vector<std::string> reads = lines::dryRunReads();
  reads.push_back(lines::versions());
  seed({"0.8-1", "0.9-1"});
  // The version the run would add counts among the newest while the repository lacks it.
  std::size_t before = requestLines().size();
  Env settings = dry;
  settings.emplace("PLUGIN_KEEP", "2");
  // With 1.0-1 counted, the newest two are 1.0-1 and 0.9-1, and 0.8-1 would go. Counting just the
  // two versions in the repository would remove nothing.
  const ProcessResult lacking = publish(settings);
  EXPECT_EQ(lacking.out,
            dryRunPlan({.server = url(""), .after = {"would remove hello 0.8-1 amd64"}}));
  EXPECT_EQ(lacking.exit_status, 0);
  EXPECT_EQ(requestLines(before), reads);

  // A real run without PLUGIN_KEEP adds 1.0-1, so the cases below have it in the repository
  // already. It must not count twice: a count of 2 still keeps 0.9-1, and 3 removes nothing.
  ASSERT_EQ(publish().out, "");
  const struct {
    const char* keep;
    std::string removed;
  } cases[] = {
      {"1", "hello 0.9-1 amd64, hello 0.8-1 amd64"},
      {"2", "hello 0.8-1 amd64"},
      {"3", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    before = requestLines().size();
    settings = dry;
    settings.emplace("PLUGIN_KEEP", c.keep);
    const ProcessResult result = publish(settings);
    EXPECT_EQ(result.out, dryRunPlan({.server = url(""), .after = {"would remove " + c.removed}}));
    EXPECT_EQ(result.exit_status, 0);
    // The requests are the same reads whatever the count, and since nothing is removed, the cases
    // can share one repository without seeding again.
    EXPECT_EQ(requestLines(before), reads);
  }
}

TEST_F(KeepTest, TheRequestLogNamesEachRemovedReference) {
  seed({"0.9-1", "0.8-1"});
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}, {"PLUGIN_DEBUG", "true"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  // Searched for as one string, so the two lines must follow each other directly, newer version
  // first, and the first must begin a line.
  const std::string removed =
      "\nremoved " + listedRef("0.9-1") + "\nremoved " + listedRef("0.8-1") + "\n";
  EXPECT_NE(result.err.find(removed), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("DELETE " + url(targetOf(lines::removePackages())) + " -> 200 OK"),
            std::string::npos)
      << result.err;
}

TEST_F(KeepTest, TheLineThatStaysOnATerminalCountsTheRemovedVersions) {
  const struct {
    std::vector<std::string> versions;
    std::string removed;
    // Five requests are the upload, the add, the listing, the delete and the publish; with nothing
    // old the delete falls away and four remain.
    int requests;
  } cases[] = {
      {{"0.9-1", "0.8-1"}, "2 old versions removed", 5},
      {{"0.9-1"}, "1 old version removed", 5},
      {{}, "0 old versions removed", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    // A count of 1 leaves just 1.0-1 after each round, so the next begins with no old versions.
    // The last case relies on this, as it seeds nothing.
    if (!c.versions.empty()) seed(c.versions);
    const ProcessResult result =
        run_.publish(env({{"PLUGIN_KEEP", "1"}}), {.stderr_on_terminal = true});
    EXPECT_EQ(result.exit_status, 0);
    // A carriage return and the terminal's erase-to-end-of-line code, by which each progress text
    // overwrites the one before.
    EXPECT_NE(result.err.find("\r\x1b[KListing versions of hello amd64 ..."), std::string::npos)
        << result.err;
    // A pattern because the seconds vary. It ends in \r\n because a terminal turns a written \n
    // into both, and `$` makes this the last line of the output.
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex("\r\x1b\\[Kpublished hello_1\\.0-1_amd64\\.deb to " +
                               std::string(lines::kPublication) + ", " + c.removed + ": " +
                               std::to_string(c.requests) + " requests, [0-9]+\\.[0-9] s\r\n$")))
        << result.err;
  }
}

TEST_F(KeepTest, TheCheckAfterThePublishFindsTheRemovedGoneAndTheKeptThere) {
  const std::string list_url = "Get \"" + url(targetOf(lines::versions())) + "\": ";
  const std::vector<std::string> other_run = {lines::upload(), lines::add(), lines::versions(),
                                              lines::removePackages(), lines::publish()};
  const lines::AddLine newer_add{.dir = "hello-1.1"};
  // Both new packages travel in one upload directory named after 1.1, so the run that adds two
  // versions still makes five requests.
  const std::vector<std::string> newer_run = {lines::upload(newer_add.dir), lines::add(newer_add),
                                              lines::versions(), lines::removePackages(),
                                              lines::publish()};
  // During the publish, another run of the same package that keeps one takes 0.9-1.
  const Meanwhile same(lines::publish(), [this] {
    // This run keeps 1.0-1 alone and so takes 0.9-1, which the run under test kept as its second
    // newest. With no newer version added, 0.9-1 still belongs to the newest two, so its absence
    // is an error.
    return otherRun({{"hello_1.0-1_amd64.deb", packageBytes()}}, {{"PLUGIN_KEEP", "1"}});
  });
  // Another that adds 1.1 and 1.2 and keeps three takes 0.9-1 rightly.
  const Meanwhile newer(lines::publish(), [this] {
    // This run keeps 1.2, 1.1 and 1.0-1. With three newer versions there, 0.9-1 no longer belongs
    // to the newest two, so the check accepts its absence.
    return otherRun(versionFiles({"1.1", "1.2"}), {{"PLUGIN_KEEP", "3"}});
  });
  const struct {
    const char* what;
    standin::Server::Override server;
    // A copy that shares its state with the Meanwhile whose override is installed, so the result
    // can be read through it.
    std::optional<Meanwhile> other;
    std::vector<std::string> meanwhile;  // the other run's requests during the publish
    // The case that adds 1.1 and 1.2 must stay last: they remain in the repository and would push
    // 0.9-1 out of the newest two in any case after it.
    std::string out;
  } cases[] = {
      {"all as removed and kept", nullptr, std::nullopt, {}, ""},
      {"a removed version still there",
       Replies().on(lines::removePackages(), {jsonReply(200, {{"Name", "main"}})}).override(),
       std::nullopt,
       {},
       list_url + "server still holds the removed hello 0.8-1 amd64"},
      {"a kept version lost", same.override(), same, other_run,
       list_url + "server lost the kept hello 0.9-1 amd64"},
      {"a kept version that another run's removal took, with two newer added", newer.override(),
       newer, newer_run, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs under the override of the round before. That does no harm: the seeding sends no delete,
    // and a Meanwhile that has started once does not start again.
    seed({"0.9-1", "0.8-1"});
    answer(c.server);
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish({{"PLUGIN_KEEP", "2"}, {"PLUGIN_VERIFY", "true"}});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    if (c.other) {
      ASSERT_TRUE(c.other->result());
      EXPECT_EQ(c.other->result()->out, "");
      EXPECT_EQ(c.other->result()->exit_status, 0);
    }
    std::vector<std::string> sent = lines::targetReads();
    sent.insert(sent.end(), {lines::upload(), lines::add(), lines::versions(),
                             lines::removePackages(), lines::publish()});
    sent.insert(sent.end(), c.meanwhile.begin(), c.meanwhile.end());
    sent.insert(sent.end(), {lines::check(), lines::versions()});
    if (c.out.empty()) {
      // The second look.
      sent.insert(sent.end(), {lines::check(), lines::versions()});
    } else {
      // When the check fails, the run looks no second time and its last request removes the upload
      // directory.
      sent.push_back(lines::removeUpload());
    }
    EXPECT_EQ(requestLines(before), sent);
  }
}

}  // namespace
}  // namespace e2e
