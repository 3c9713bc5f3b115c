/*
 * Reads JSON answers under a nesting limit, filters them during parsing, and writes JSON text from
 * events. Both readers scan the raw text for depth before any parser sees it, then parse it as it
 * is or as a repaired copy. The JsonKeep callbacks decide during the parse what stays in the
 * value, and JsonPath follows the same kind of events to tell where they stand. JsonDumpWriter
 * appends to one string in the order of events and rearranges an object's text only when its names
 * came out of order.
 */
#include "util/json_answer.h"

#include <algorithm>
#include <string>

#include "util/limits.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

// Where the JSON string that opens at `quote` in `text` ends: the position of its closing '"'
// (an escaped one does not close it), or past the end when it does not close.
std::size_t closingQuote(std::string_view text, std::size_t quote) {
  // A backslash takes the next byte with it: in "a\"b" the scan goes from 2 to 4 and stops at 5. A
  // text that ends in a backslash can give size + 1, so callers must not index with an unchecked
  // result.
  std::size_t pos = quote + 1;
  while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2U : 1U;
  return pos;
}

// Whether the arrays and objects of `text` nest deeper than `depth`, counting '[' and '{' outside
// JSON strings; stops as soon as they do. Brackets of a text that is no JSON are counted alike.
bool nestsDeeperThan(std::string_view text, int depth) {
  int open = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      pos = closingQuote(text, pos);
    } else if (c == '[' || c == '{') {
      // With a depth of 2, "[[" passes and the third "[" ends the scan.
      if (++open > depth) return true;
    } else if ((c == ']' || c == '}') && open > 0) {
      // A closing bracket with nothing open is ignored, so stray ones cannot make room for deeper
      // nesting.
      --open;
    }
  }
  return false;
}

// Whether every byte of `text` belongs to a valid UTF-8 sequence.
bool isValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

Failure tooDeep() {
  return Failure{"server answered with JSON nested more than " +
                 std::to_string(limits::kJsonDepth) + " levels deep"};
}

}  // namespace

Result<nlohmann::json> readJsonAnswer(std::string_view answer, const JsonKeep& keep) {
  if (nestsDeeperThan(answer, limits::kJsonDepth)) return tooDeep();
  // The last argument turns exceptions off, so a body that is no JSON gives a discarded value.
  if (isValidUtf8(answer)) return nlohmann::json::parse(answer, keep, false);
  return nlohmann::json::parse(repairUtf8(answer), keep, false);
}

Result<bool> parseJsonAnswer(std::string_view answer, nlohmann::json_sax<nlohmann::json>& sax) {
  if (nestsDeeperThan(answer, limits::kJsonDepth)) return tooDeep();
  if (isValidUtf8(answer)) return nlohmann::json::sax_parse(answer, &sax);
  return nlohmann::json::sax_parse(repairUtf8(answer), &sax);
}

void JsonDumpWriter::null() { scalar(nullptr); }
void JsonDumpWriter::boolean(bool value) { scalar(value); }
void JsonDumpWriter::numberInteger(std::int64_t value) { scalar(value); }
void JsonDumpWriter::numberUnsigned(std::uint64_t value) { scalar(value); }
void JsonDumpWriter::numberFloat(double value) { scalar(value); }
void JsonDumpWriter::string(const std::string& value) { scalar(value); }

void JsonDumpWriter::startObject() {
  item();
  open_.push_back({.object = true, .start = text_.size()});
  text_ += '{';
}

void JsonDumpWriter::key(const std::string& name) {
  Open& open = open_.back();
  if (!open.empty) {
    text_ += ',';
    // Equal names count as unsorted too, so that sortMembers gets to drop the earlier one.
    if (name <= open.last_key) open.sorted = false;
  }
  open.empty = false;
  text_ += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text_ += ':';
  open.last_key = name;
}

void JsonDumpWriter::endObject() {
  const Open open = std::move(open_.back());
  open_.pop_back();
  // This must come before the "}" is added, since sortMembers takes the end of text_ as the end of
  // the last member.
  if (!open.sorted) sortMembers(open.start);
  text_ += '}';
}

void JsonDumpWriter::startArray() {
  item();
  open_.push_back({.object = false, .start = text_.size()});
  text_ += '[';
}

void JsonDumpWriter::endArray() {
  open_.pop_back();
  text_ += ']';
}

void JsonDumpWriter::item() {
  // Without this flag, done() would be true before the first event, when no container is open
  // either.
  started_ = true;
  // A top value has nothing before it, and in an object key() has already written the comma.
  if (open_.empty() || open_.back().object) return;
  if (!open_.back().empty) text_ += ',';
  open_.back().empty = false;
}

void JsonDumpWriter::scalar(const nlohmann::json& value) {
  item();
  text_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonDumpWriter::sortMembers(std::size_t start) {
  struct Member {
    std::string name;
    std::size_t begin, end;  // of its text in text_, its name's quotes included
  };
  // The member from `begin` to `end`: its text begins with its name, a JSON string.
  const auto member = [this](std::size_t begin, std::size_t end) {
    const std::size_t quote = closingQuote(text_, begin);
    const std::string_view name(text_.data() + begin, quote + 1 - begin);
    // The name is parsed back because escapes change the order: a line feed is byte 0x0A and sorts
    // before "A", but its written form starts with a backslash, which sorts after it.
    return Member{nlohmann::json::parse(name).get<std::string>(), begin, end};
  };
  std::vector<Member> members;
  std::size_t begin = start + 1;
  int depth = 0;
  for (std::size_t pos = begin; pos < text_.size(); ++pos) {
    const char c = text_[pos];
    if (c == '"') {
      pos = closingQuote(text_, pos);
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      // Only a comma at depth 0 ends a member; those in nested values do not count, and those in
      // strings are jumped over.
      members.push_back(member(begin, pos));
      begin = pos + 1;
    }
  }
  // No comma follows the last member. An object gets here only after a second name, so no member
  // is empty.
  members.push_back(member(begin, text_.size()));
  // Stability keeps equal names in the order they came, which lets the loop below keep the last:
  // "b":1,"a":2,"b":3 becomes "a":2,"b":3.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.name < b.name; });
  std::string sorted;
  sorted.reserve(text_.size() - start);
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Of a name given twice, the last stands.
    if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
    if (!sorted.empty()) sorted += ',';
    sorted.append(text_, members[i].begin, members[i].end - members[i].begin);
  }
  text_.resize(start + 1);
  text_ += sorted;
}

JsonKeep scalarMembers(std::vector<std::string> names) {
  return [names = std::move(names)](int depth, nlohmann::json::parse_event_t event,
                                    nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (depth == 0) return true;
    // The parser gives a container's start the depth of the container itself, so a member's own
    // array or object arrives at depth 1 and is refused by the last line.
    if (depth > 1) return false;
    if (event == Event::key) {
      return std::find(names.begin(), names.end(), parsed.get_ref<const std::string&>()) !=
             names.end();
    }
    return event == Event::value;
  };
}

JsonKeep firstItems(std::size_t count) {
  return [count, items = std::size_t{0}, in_array = false](
             int depth, nlohmann::json::parse_event_t event, nlohmann::json&) mutable {
    using Event = nlohmann::json::parse_event_t;
    if (depth == 0) {
      if (event == Event::array_start) in_array = true;
      return true;
    }
    // Inside an item that is kept: the callback hears nothing of one that is not.
    if (depth > 1) return true;
    if (!in_array) return false;
    if (event == Event::object_end || event == Event::array_end) return true;
    // A container counts at its start, and its end passes above uncounted. With a count of 2,
    // [1,{},3] counts 1, then {}, and drops 3.
    return ++items <= count;
  };
}

void JsonPath::follow(int depth, nlohmann::json::parse_event_t event,
                      const nlohmann::json& parsed) {
  using Event = nlohmann::json::parse_event_t;
  depth_ = static_cast<std::size_t>(depth);
  switch (event) {
    case Event::object_start:
    case Event::array_start:
      // Cutting to the depth removes what earlier siblings left. In {"Report":{"Added":[5]}} the 5
      // comes at depth 3 with the names "Report", "Added", "[]".
      names_.resize(depth_);
      names_.emplace_back(event == Event::array_start ? "[]" : "");
      break;
    case Event::key:
      names_.resize(depth_);
      // A key comes at depth 1 or more, after its object's start has added the entry that is
      // overwritten here.
      names_.back() = parsed.get_ref<const std::string&>();
      break;
    case Event::object_end:
    case Event::array_end:
      names_.resize(depth_);
      break;
    case Event::value:
      break;
  }
}

bool JsonPath::at(std::initializer_list<std::string_view> names) const {
  if (names.size() != depth_ || names_.size() < depth_) return false;
  // After a start event names_ holds one entry more than depth_, for the container just opened;
  // only the first names.size() entries are compared.
  return std::equal(names.begin(), names.end(), names_.begin());
}

bool JsonPath::within(std::initializer_list<std::string_view> names) const {
  // Equal depth is refused, so a value is not within itself.
  if (names.size() >= depth_ || names_.size() < depth_) return false;
  return std::equal(names.begin(), names.end(), names_.begin());
}

}  // namespace debpublish
