#include "multipart.h"

#include "util/ascii.h"

namespace standin {
namespace {

// The value of parameter `name` in a field value such as `form-data; name="file"`, with the
// backslash escapes of a quoted string undone; empty when it is absent.
std::string parameter(std::string_view field, std::string_view name) {
  const std::string lowered = debpublish::asciiLower(field);
  const std::string wanted = debpublish::asciiLower(name) + "=";
  for (size_t at = lowered.find(wanted); at != std::string::npos;
       at = lowered.find(wanted, at + 1)) {
    if (at != 0 && lowered[at - 1] != ';' && lowered[at - 1] != ' ') continue;
    std::string_view rest = field.substr(at + wanted.size());
    std::string value;
    if (!rest.starts_with('"')) {
      return std::string(rest.substr(0, rest.find(';')));
    }
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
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
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string field_name = debpublish::asciiLower(line.substr(0, colon));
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

FormParts parseFormData(std::string_view content_type, std::string_view body) {
  FormParts form;
  const std::string boundary = parameter(content_type, "boundary");
  if (!debpublish::asciiLower(content_type).starts_with("multipart/form-data") ||
      boundary.empty()) {
    form.error = "request Content-Type isn't multipart/form-data";
    return form;
  }
  const std::string delimiter = "--" + boundary;
  if (!body.starts_with(delimiter)) {
    form.error = "the body does not start with the boundary";
    return form;
  }
  size_t at = delimiter.size();
  while (true) {
    if (body.substr(at).starts_with("--")) return form;  // the close delimiter
    if (!body.substr(at).starts_with("\r\n")) break;
    const size_t head_end = body.find("\r\n\r\n", at + 2);
    if (head_end == std::string_view::npos) break;
    const size_t next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string_view::npos) break;
    FormPart part;
    readPartHead(body.substr(at + 2, head_end - at - 2), part);
    part.content = body.substr(head_end + 4, next - head_end - 4);
    form.parts.push_back(std::move(part));
    at = next + 2 + delimiter.size();
  }
  form.error = "the body ends before the close delimiter";
  return form;
}

}  // namespace standin
