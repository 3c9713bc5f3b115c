/*
 * Cuts the body into parts with a state machine. write() appends each piece to pending_ and runs
 * step() until it can go no further; step() calls startPart at a part's head, takeContent for each
 * stretch of its content and endPart at the next delimiter. These methods work on the last entry
 * of parts_, whose size doubles as the write offset, and on file_, whose being open marks a part
 * that is spooled. Errors go through fail(), after which write() parses nothing more.
 */
#include "multipart.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "https_server/http_fields.h"

namespace standin {
namespace {

// The most bytes of one part's head that are held.
constexpr size_t kHeadLimit = 64 << 10;

// Whether `bytes` holds a byte other than zero. One memcmp of the bytes against themselves, one
// on: a 4 GiB upload of zeros goes through this in any build type, unoptimised ones too.
bool holdsData(std::string_view bytes) {
  // Equal ranges mean that each byte equals the next one, so a zero first byte makes them all
  // zero. For the bytes 0 0 7 it compares 0 0 with 0 7 and finds data. The check for empty input
  // comes first because bytes[0] and size() - 1 need at least one byte.
  return !bytes.empty() &&
         (bytes[0] != '\0' || std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) != 0);
}

// The value of parameter `name` in a field value such as `form-data; name="file"`, with the
// backslash escapes of a quoted string undone; empty when it is absent.
std::string parameter(std::string_view field, std::string_view name) {
  const std::string lowered = testsupport::lowerCased(field);
  const std::string wanted = testsupport::lowerCased(name) + "=";
  for (size_t at = lowered.find(wanted); at != std::string::npos;
       at = lowered.find(wanted, at + 1)) {
    // A match counts only at the start or after ';' or a space. Otherwise a search for name= would
    // stop inside filename=, where an 'e' stands before it.
    if (at != 0 && lowered[at - 1] != ';' && lowered[at - 1] != ' ') continue;
    // The position was found in the lowered copy but cuts the original, so that the value keeps
    // its case. This needs lowerCased to keep the length.
    std::string_view rest = field.substr(at + wanted.size());
    std::string value;
    if (!rest.starts_with('"')) {
      return std::string(rest.substr(0, rest.find(';')));
    }
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      // The byte after a backslash is taken as it is, so an escaped quote joins the value instead
      // of ending the loop.
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    return value;
  }
  return {};
}

// Fills the part's fields from its header block (CRLF-separated lines).
void readPartHead(std::string_view head, FormPart& part) {
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // The block was cut before its final CRLF pair, so its last line has no line break and uses up
    // the rest.
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string field_name = testsupport::lowerCased(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (field_name == "content-disposition") {
      part.name = parameter(value, "name");
      part.file_name = parameter(value, "filename");
    } else if (field_name == "content-type") {
      part.content_type = value;
    }
  }
}

}  // namespace

FormReader::FormReader(std::string_view content_type, std::filesystem::path spool_dir,
                       bool keep_body)
    : spool_dir_(std::move(spool_dir)), keep_body_(keep_body) {
  const std::string boundary = parameter(content_type, "boundary");
  if (!testsupport::lowerCased(content_type).starts_with("multipart/form-data") ||
      boundary.empty()) {
    // delimiter_ stays empty on this path; the Failed state makes write() return before step()
    // could search for it.
    fail("request Content-Type isn't multipart/form-data");
    return;
  }
  delimiter_ = "\r\n--" + boundary;
  std::error_code error;
  std::filesystem::create_directories(spool_dir_, error);
  if (error) fail("cannot create " + spool_dir_.string() + ": " + error.message());
}

FormReader::~FormReader() {
  // The spooled file is closed before its directory goes. remove_all takes everything in
  // spool_dir_, whoever put it there, so the directory must belong to this reader alone.
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(spool_dir_, ignored);
}

void FormReader::write(std::string_view bytes) {
  if (keep_body_) body_ += bytes;
  // body_ has already grown by then: it also keeps bytes after the close delimiter or after a
  // failure, which the parser ignores.
  if (state_ == State::Done || state_ == State::Failed) return;
  pending_ += bytes;
  while (step()) {
  }
}

std::string FormReader::error() const {
  if (state_ == State::Done || state_ == State::Failed) return error_;
  return state_ == State::Start && pending_.empty() && parts_.empty()
             ? "the body does not start with the boundary"
             : "the body ends before the close delimiter";
}

bool FormReader::step() {
  // This view points into pending_, so each case must finish with it before it erases from or
  // clears the string.
  const std::string_view pending = pending_;
  switch (state_) {
    case State::Start: {
      // The first delimiter has no line break in front of it.
      const std::string_view first = std::string_view(delimiter_).substr(2);
      if (pending.size() < first.size()) return false;
      if (!pending.starts_with(first)) {
        fail("the body does not start with the boundary");
        return false;
      }
      pending_.erase(0, first.size());
      state_ = State::AfterDelimiter;
      return true;
    }
    case State::AfterDelimiter:
      if (pending.size() < 2) return false;
      if (pending.starts_with("--")) {
        state_ = State::Done;
        pending_.clear();
        return false;
      }
      if (!pending.starts_with("\r\n")) {
        fail("the body ends before the close delimiter");
        return false;
      }
      pending_.erase(0, 2);
      state_ = State::Head;
      return true;
    case State::Head: {
      const size_t end = pending.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        if (pending.size() > kHeadLimit) fail("a part's head is too long");
        return false;
      }
      startPart(pending.substr(0, end));
      pending_.erase(0, end + 4);
      // startPart may have called fail(); setting Content regardless would bring a failed reader
      // back to life.
      state_ = state_ == State::Failed ? State::Failed : State::Content;
      return state_ == State::Content;
    }
    case State::Content: {
      const size_t found = pending.find(delimiter_);
      if (found == std::string_view::npos) {
        // The tail may be the beginning of a delimiter that the next write() completes, so one
        // byte less than a delimiter stays pending. With a 7-byte delimiter and 100 pending bytes,
        // 94 are taken and 6 wait; with 4 pending, none are taken.
        const size_t safe = pending.size() - std::min(pending.size(), delimiter_.size() - 1);
        takeContent(pending.substr(0, safe));
        pending_.erase(0, safe);
        return false;
      }
      // The last stretch has to be counted before endPart, which cuts the file to part.size.
      takeContent(pending.substr(0, found));
      pending_.erase(0, found + delimiter_.size());
      endPart();
      state_ = state_ == State::Failed ? State::Failed : State::AfterDelimiter;
      return state_ == State::AfterDelimiter;
    }
    case State::Done:
    case State::Failed:
      return false;
  }
  return false;
}

void FormReader::fail(std::string error) {
  state_ = State::Failed;
  error_ = std::move(error);
  pending_.clear();
}

void FormReader::startPart(std::string_view head) {
  FormPart& part = parts_.emplace_back();
  readPartHead(head, part);
  if (part.file_name.empty()) return;
  // The number is the part's place among all parts, from 1, as the entry is already in parts_. The
  // sender's file name never gets into the path.
  part.stored = spool_dir_ / ("part-" + std::to_string(parts_.size()));
  const int fd = ::open(part.stored.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write " + part.stored.string());
  file_ = testsupport::Fd(fd);
}

void FormReader::takeContent(std::string_view bytes) {
  FormPart& part = parts_.back();
  if (file_.isOpen() && holdsData(bytes)) {
    for (size_t written = 0; written < bytes.size();) {
      // The offset is explicit because skipped zeros move part.size but not the file: after 4096
      // zeros, the next data lands at 4096. A short write goes round the loop again with the rest.
      const ssize_t count = ::pwrite(file_.get(), bytes.data() + written, bytes.size() - written,
                                     static_cast<off_t>(part.size + written));
      if (count <= 0) return fail("cannot write " + part.stored.string());
      written += static_cast<size_t>(count);
    }
  }
  part.size += bytes.size();
}

void FormReader::endPart() {
  if (!file_.isOpen()) return;
  // Zeros at the end were skipped: the size makes them a hole.
  if (::ftruncate(file_.get(), static_cast<off_t>(parts_.back().size)) != 0) {
    fail("cannot write " + parts_.back().stored.string());
  }
  // A closed file_ is what keeps the next part, if it names no file, from being written here.
  file_.reset();
}

}  // namespace standin
