#include "app/report.h"

#include <cstdio>

namespace debpublish {

int report(const Error& error) {
  if (error.empty()) return 0;
  std::fwrite(error.data(), 1, error.size(), stdout);
  std::fflush(stdout);
  return 1;
}

}  // namespace debpublish
