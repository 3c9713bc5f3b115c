#include "package/debian_version.h"

#include <apt-pkg/debversion.h>

namespace debpublish {

int compareDebianVersions(std::string_view a, std::string_view b) {
  return debVS.DoCmpVersion(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

}  // namespace debpublish
