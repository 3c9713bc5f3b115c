#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/body.h"
#include "requests/package_file.h"
#include "util/result.h"

namespace debpublish {

// A request body made of pieces in order: texts held in memory and open package files, whose
// bytes are read only as the body goes out.
class PartsBody : public BodySource {
 public:
  // Appends `text` to the body.
  void addText(std::string_view text);
  // Appends the bytes of `file`, as many as its size when it was opened.
  void addFile(PackageFile file);

  std::uint64_t size() const override { return size_; }
  // Fails with the error of a file's read, which checks the file at its end.
  Result<std::size_t> read(std::uint64_t offset, std::span<char> into) override;

 private:
  struct Piece {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string text;                 // when `file` is empty
    std::optional<PackageFile> file;  // read as the body goes out
  };
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace debpublish
