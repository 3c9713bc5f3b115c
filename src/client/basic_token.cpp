/*
 * Joins both texts with ":", unescaped, and encodes the pair in one piece.
 */
#include "client/basic_token.h"

#include "util/base64.h"

namespace debpublish {

std::string basicToken(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return base64(pair);
}

}  // namespace debpublish
