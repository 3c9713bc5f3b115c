#include "client/refusal.h"

namespace debpublish {
namespace {

using Refusal = SendOutcome::Refusal;

// The words of the server's answers that a refusal is known by.
constexpr std::string_view kBusy = "Needed resources are used by other tasks.";
constexpr std::string_view kCouldNotSign = "unable to detached sign file";
constexpr std::string_view kKeyNotFound = "key not found";
constexpr std::string_view kPoolConflict = ": file already exists and is different";

bool holds(std::string_view body, std::string_view words) {
  return body.find(words) != std::string_view::npos;
}

}  // namespace

RefusalSeen refusalOf(int status, std::string_view body) {
  if (status == 409 && holds(body, kBusy)) return {Refusal::Busy};
  if (status == 500 && holds(body, kCouldNotSign)) return {Refusal::CouldNotSign};
  if (status == 404 && holds(body, kKeyNotFound)) return {Refusal::KeyNotFound};
  const std::size_t at = body.find(kPoolConflict);
  if (at == std::string_view::npos) return {};
  const std::size_t separator =
      at == 0 ? std::string_view::npos : body.find_last_of("/ \t\n\v\f\r", at - 1);
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  return {Refusal::PoolConflict, std::string(body.substr(start, at - start))};
}

}  // namespace debpublish
