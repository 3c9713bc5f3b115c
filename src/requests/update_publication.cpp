#include "requests/update_publication.h"

#include <string>

#include "requests/publish_body.h"

namespace debpublish {

PublishAttempt updatePublication(RepoClient& client, std::string_view repo, std::string_view folder,
                                 std::string_view distro, std::string_view gpg_pass) {
  std::string path = "/api/publish/s3:";
  path += repo;
  path += ':';
  path += folder;
  path += '/';
  path += distro;
  const auto encode = [gpg_pass](Body& body) {
    encodePublishBody(gpg_pass, body);
    return Error();
  };
  PublishAttempt attempt;
  attempt.error = client.send(Method::Put, path, encode, {}, &attempt.outcome);
  return attempt;
}

}  // namespace debpublish
