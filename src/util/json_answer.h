#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace debpublish {

// Tells a parser callback (nlohmann::json::parser_callback_t) whether it keeps a value of the
// answer that it has read, so that an answer holds in memory only what is read of it.
using JsonKeep = nlohmann::json::parser_callback_t;

// The body of an answer read as JSON, after repairing its invalid UTF-8 (repairUtf8, which copies
// only a body that needs it): the value, or a discarded value when the body is no JSON. With
// `keep`, the value holds only what `keep` kept. Fails with
// `server answered with JSON nested more than N levels deep` (N = limits::kJsonDepth) when its
// arrays and objects, counted outside strings, nest deeper than that, so that no copy or dump of
// the value recurses deeper.
Result<nlohmann::json> readJsonAnswer(std::string_view answer, const JsonKeep& keep = nullptr);

// Keeps the top value and, of a top object, only the members named `names` whose values are no
// arrays or objects.
JsonKeep scalarMembers(std::vector<std::string> names);

// Keeps the top value and, of a top array, only its first `count` items; nothing of a top object.
JsonKeep firstItems(std::size_t count);

// The member names that lead from the top of a JSON text to the value of the event that a
// parser callback was told of last, "[]" standing for an item of an array. The callback hands
// each event to follow() first.
class JsonPath {
 public:
  void follow(int depth, nlohmann::json::parse_event_t event, const nlohmann::json& parsed);
  // Whether the value of the last event stands at `names`: {"Report", "Added", "[]"} for an item
  // of the member Added of the member Report of the top object, {} for the top value itself. For
  // a key, the value is the member that it names.
  bool at(std::initializer_list<std::string_view> names) const;
  // Whether that value stands inside the one at `names`.
  bool within(std::initializer_list<std::string_view> names) const;

 private:
  std::vector<std::string> names_;  // one for each container open: its key, or "[]"
  std::size_t depth_ = 0;           // of the last event's value
};

// Reads an answer as readJsonAnswer does, handing its events to `sax` in place of building a
// value; false when the body is no JSON.
Result<bool> parseJsonAnswer(std::string_view answer, nlohmann::json_sax<nlohmann::json>& sax);

// Writes the value whose events it is handed (from its first one on) as
// nlohmann::json::dump(-1, ' ', false, replace) writes it: compact, the members of each object
// by their names in byte order, the last of a name given twice; without building the value. An
// object whose names come in that order already costs no more than its text.
class JsonDumpWriter {
 public:
  // Room for `size` bytes of text before it grows: the size of the answer that holds the value
  // spares the copies of a text that grows by doubling.
  explicit JsonDumpWriter(std::size_t size = 0) { text_.reserve(size); }
  void null();
  void boolean(bool value);
  void numberInteger(std::int64_t value);
  void numberUnsigned(std::uint64_t value);
  void numberFloat(double value);
  void string(const std::string& value);
  void startObject();
  void key(const std::string& name);
  void endObject();
  void startArray();
  void endArray();
  // Whether the value has been written whole.
  bool done() const { return started_ && open_.empty(); }
  std::string take() { return std::move(text_); }

 private:
  struct Open {
    bool object;
    std::size_t start;       // of its "{" or "[" in text_
    bool empty = true;       // no member or item yet
    bool sorted = true;      // its names came in byte order, each once
    std::string last_key{};  // the name of its last member
  };
  // Before a value: the "," that separates it from the item before.
  void item();
  void scalar(const nlohmann::json& value);
  // Puts the members of the object written from `start` in text_ in the order of their names.
  void sortMembers(std::size_t start);

  std::string text_;
  std::vector<Open> open_;
  bool started_ = false;
};

}  // namespace debpublish
