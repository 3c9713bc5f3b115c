#include "requests/publish_body.h"

#include <string>
#include <utility>

#include "util/json_string.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

// The members up to the first passphrase, between the two, and after the second, with the
// quotation marks of the passphrase strings.
constexpr auto kBodyHead = R"({"Architectures":["amd64"],"Passphrase":")"sv;
constexpr auto kBodyMiddle = R"(","Signing":{"Batch":true,"Passphrase":")"sv;
constexpr auto kBodyTail = R"("},"SourceKind":"local"})"sv;

}  // namespace

void encodePublishBody(std::string_view passphrase, Body& body) {
  const std::string escaped = escapeJsonString(passphrase);
  body.content_type = "application/json";
  body.bytes.clear();
  body.bytes.reserve(kBodyHead.size() + kBodyMiddle.size() + kBodyTail.size() + 2 * escaped.size());
  body.bytes += kBodyHead;
  body.bytes += escaped;
  body.bytes += kBodyMiddle;
  body.bytes += escaped;
  body.bytes += kBodyTail;
  body.holds_secret = true;
}

}  // namespace debpublish
