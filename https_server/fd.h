#pragma once

#include <unistd.h>

#include <utility>

namespace testsupport {

// The test servers' owner of one file descriptor, closed when the owner is dropped or reset; -1
// holds none. The servers keep their own so that they share no code with the client they test.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool isOpen() const { return fd_ != -1; }

  // Closes the descriptor, if any, now.
  void reset() {
    if (isOpen()) ::close(release());
  }

 private:
  int release() { return std::exchange(fd_, -1); }

  int fd_ = -1;
};

}  // namespace testsupport
