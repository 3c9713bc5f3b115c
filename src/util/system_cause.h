#pragma once

#include <string>

namespace debpublish {

// The system's description of the error number `error`, starting in lower case
// ("permission denied").
std::string systemCause(int error);

}  // namespace debpublish
