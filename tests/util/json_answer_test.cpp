/*
 * Checks how readJsonAnswer turns a server's answer into a JSON value. Text that is no JSON comes
 * back as a discarded value, while nesting beyond limits::kJsonDepth is an error. A callback may
 * be passed along that sees the parser's events and decides what stays in the result; firstItems
 * and scalarMembers make such callbacks, and JsonPath tells one where in the document it stands.
 */
#include "util/json_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/limits.h"

namespace debpublish {
namespace {

// Builds the deepest text for its length: nested(3) is "[[[]]]".
std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

const std::string kTooDeep = "server answered with JSON nested more than " +
                             std::to_string(limits::kJsonDepth) + " levels deep";

TEST(JsonAnswer, ReadsAnAnswerThatNestsAtMostTheBound) {
  // The bound itself is still allowed, and brackets within strings do not count towards it: 1000
  // of them in a text pass.
  const struct {
    const char* name;
    std::string answer;
    std::string dump;  // of the value read; "<discarded>" for no JSON
  } cases[] = {
      {"an object", R"({"Name":"main","Sources":[{"Name":"a"}]})",
       R"({"Name":"main","Sources":[{"Name":"a"}]})"},
      {"the bound of arrays", nested(limits::kJsonDepth), nested(limits::kJsonDepth)},
      {"brackets inside strings", R"(["[[[[{{{{\"[[[\\",")" + std::string(1000, '[') + "\"]",
       R"(["[[[[{{{{\"[[[\\",")" + std::string(1000, '[') + "\"]"},
      {"closing brackets beyond the opening ones", "]]]]" + nested(2), "<discarded>"},
      {"no JSON", "<html>", "<discarded>"},
      {"invalid UTF-8 repaired", "[\"caf\xe9\"]", "[\"caf\xEF\xBF\xBD\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<nlohmann::json> read = readJsonAnswer(c.answer);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().is_discarded() ? "<discarded>" : read.value().dump(), c.dump);
  }
}

TEST(JsonAnswer, RefusesAnAnswerThatNestsDeeper) {
  // Depth is judged even where the text is no valid JSON: 100000 unclosed brackets give this
  // error, not a discarded value. In the case with a\"b, taking the escaped quotation mark for the
  // end of the string would hide the brackets behind it in a string.
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"one array too many", nested(limits::kJsonDepth + 1)},
      {"objects and arrays", nested(limits::kJsonDepth / 2, '[', ']') +
                                 "{\"a\":" + "[{\"b\":" + nested(limits::kJsonDepth) + "}]}"},
      {"200,000 levels in a publication",
       R"([{"Storage":"s3:x","Prefix":".","Distribution":"x","X":)" + nested(200000) + "}]"},
      {"after a string that holds a quotation mark", R"(["a\"b",)" + nested(100000) + "]"},
      {"unclosed", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<nlohmann::json> read = readJsonAnswer(c.answer);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), kTooDeep);
  }
}

TEST(JsonAnswer, KeepsOnlyWhatItsKeepKeeps) {
  const struct {
    const char* name;
    std::string answer;
    // Each kind of keep empties a container of the other kind: firstItems turns an object into {},
    // scalarMembers turns an array into []. scalarMembers looks at the top level only and drops a
    // named member that is no scalar, so State with [1] goes, and so does the ID within Deep.
    JsonKeep keep;
    std::string dump;
  } cases[] = {
      {"the first items of an array", R"([{"a":[1,2]},"x",[3],4])", firstItems(2),
       R"([{"a":[1,2]},"x"])"},
      {"no item", R"([1,2,3])", firstItems(0), "[]"},
      {"fewer items than kept", R"([1])", firstItems(5), "[1]"},
      {"nothing of an object", R"({"a":[1,2],"b":3})", firstItems(3), "{}"},
      {"a text", R"("text")", firstItems(0), R"("text")"},
      {"named scalars", R"({"ID":7,"Name":"x","State":[1],"Other":2,"Deep":{"ID":1}})",
       scalarMembers({"ID", "State", "Name"}), R"({"ID":7,"Name":"x"})"},
      {"the last of a name given twice", R"({"ID":7,"ID":8})", scalarMembers({"ID"}),
       R"({"ID":8})"},
      {"nothing of an array", R"([{"ID":7}])", scalarMembers({"ID"}), "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<nlohmann::json> read = readJsonAnswer(c.answer, c.keep);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().dump(), c.dump);
  }
}

TEST(JsonAnswer, FollowsThePathOfEachValueToTheTop) {
  using Event = nlohmann::json::parse_event_t;
  // The values that stand at Report.Added[] or within it, by their dump.
  std::vector<std::string> items;
  std::vector<std::string> inside;
  JsonPath path;
  const Result<nlohmann::json> read = readJsonAnswer(
      R"({"Added":["top"],"Report":{"X":{"Added":["no"]},"Added":["a",{"b":["c"]}],"Y":[]}})",
      [&](int depth, Event event, nlohmann::json& parsed) {
        // Has to see each event in order, starts and keys included, so it runs ahead of the filter
        // below.
        path.follow(depth, event, parsed);
        // Only at these events does parsed hold a finished value; at a key it holds the name, and
        // at a start there is no value yet.
        const bool whole =
            event == Event::value || event == Event::object_end || event == Event::array_end;
        // at() matches the item itself, within() only what lies deeper: {"b":["c"]} is an item,
        // "c" and ["c"] are inside it. The other two arrays named Added stand on different paths
        // and match neither.
        if (whole && path.at({"Report", "Added", "[]"})) items.push_back(parsed.dump());
        if (whole && path.within({"Report", "Added", "[]"})) inside.push_back(parsed.dump());
        // Keeps everything, as this callback only watches.
        return true;
      });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(items, (std::vector<std::string>{R"("a")", R"({"b":["c"]})"}));
  // An inner value ends before the array around it, so "c" comes ahead of ["c"].
  EXPECT_EQ(inside, (std::vector<std::string>{R"("c")", R"(["c"])"}));
}

}  // namespace
}  // namespace debpublish
