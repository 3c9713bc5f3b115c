#pragma once

namespace testsupport {

// A unique_ptr deleter that hands the object to a C library's free function.
template <auto kFree>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    kFree(object);
  }
};

}  // namespace testsupport
