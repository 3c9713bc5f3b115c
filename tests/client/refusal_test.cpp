#include "client/refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace debpublish {
namespace {

using Refusal = SendOutcome::Refusal;

TEST(Refusal, IsReadFromTheStatusAndTheWholeBody) {
  // Words past the excerpt's window still count: the whole body is read.
  const std::string far = std::string(2000, ' ') + "x ";
  const struct {
    int status;
    std::string body;
    Refusal refusal;
    std::string file;
  } cases[] = {
      {409, R"({"error":"Needed resources are used by other tasks."})", Refusal::Busy, ""},
      {409, far + "Needed resources are used by other tasks.", Refusal::Busy, ""},
      {409, R"({"error":"local repo is locked"})", Refusal::None, ""},
      {503, "Needed resources are used by other tasks.", Refusal::None, ""},
      {500, R"({"error":"unable to update: unable to detached sign file: exit status 2"})",
       Refusal::CouldNotSign, ""},
      {500, "unable to rename", Refusal::None, ""},
      {502, "unable to detached sign file", Refusal::None, ""},
      {404, R"({"error":"key not found"})", Refusal::KeyNotFound, ""},
      {400, "key not found", Refusal::None, ""},
      {500,
       R"({"error":"unable to publish: error putting file to )"
       R"(/pool/main/h/hello/hello_1.0-1_amd64.deb: file already exists and is different"})",
       Refusal::PoolConflict, "hello_1.0-1_amd64.deb"},
      {400, "error putting file to pool\nname with space.deb: file already exists and is different",
       Refusal::PoolConflict, "space.deb"},
      {500, ": file already exists and is different", Refusal::PoolConflict, ""},
      {500, "bare.deb: file already exists and is different", Refusal::PoolConflict, "bare.deb"},
      {500, "file already exists", Refusal::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const RefusalSeen seen = refusalOf(c.status, c.body);
    EXPECT_EQ(seen.refusal, c.refusal);
    EXPECT_EQ(seen.conflicting_file, c.file);
  }
}

}  // namespace
}  // namespace debpublish
