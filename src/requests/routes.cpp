#include "requests/routes.h"

#include <initializer_list>
#include <optional>

#include "client/repo_client.h"

namespace debpublish {
namespace {

constexpr std::string_view kFiles = "/api/files/";
constexpr std::string_view kRepos = "/api/repos/";
constexpr std::string_view kPublications = "/api/publish";
constexpr std::string_view kS3Storage = "s3:";
constexpr std::string_view kTasks = "/api/tasks";

// The pieces of a path, in order, as one text.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string path;
  path.reserve(size);
  for (const std::string_view piece : pieces) path += piece;
  return path;
}

// One NAME=VALUE of a query, its value as it goes into the path, percent-encoded.
struct QueryParameter {
  std::string_view name;
  std::string written;
};

// The parameter NAME=VALUE with `value` through queryValue.
QueryParameter parameter(std::string_view name, std::string_view value) {
  return {name, queryValue(value)};
}

// The parameter that a set flag asks for; none for a flag that is not set.
std::optional<QueryParameter> flag(bool set, std::string_view name, std::string_view value) {
  if (!set) return std::nullopt;
  return parameter(name, value);
}

// `path` with the query of the parameters that are there: "?" before the first, "&" between
// them; `path` alone when there are none.
std::string withQuery(std::string path,
                      std::initializer_list<std::optional<QueryParameter>> parameters) {
  char separator = '?';
  for (const std::optional<QueryParameter>& parameter : parameters) {
    if (!parameter) continue;
    path += separator;
    path += parameter->name;
    path += '=';
    path += parameter->written;
    separator = '&';
  }
  return path;
}

// The upload directory name as it enters a request path: "%", "?" and "#" percent-encoded, so
// that the server sees the literal name.
std::string encodedUploadDir(std::string_view upload_dir) {
  std::string encoded;
  encoded.reserve(upload_dir.size());
  for (const char c : upload_dir) {
    switch (c) {
      case '%':
        encoded += "%25";
        break;
      case '?':
        encoded += "%3F";
        break;
      case '#':
        encoded += "%23";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}

}  // namespace

std::string prefixSegment(std::string_view folder) {
  if (folder.empty()) return ".";
  std::string segment;
  segment.reserve(folder.size());
  for (const char c : folder) {
    if (c == '_') {
      segment += "__";
    } else {
      segment += c == '/' ? '_' : c;
    }
  }
  return segment;
}

StorageName storageNamed(std::string_view text) {
  if (text.empty()) return {};
  if (text == "local") return {StorageName::Kind::Local};
  return {StorageName::Kind::Named, std::string(text)};
}

std::string publicationStorage(const PublicationWanted& wanted) {
  switch (wanted.storage.kind) {
    case StorageName::Kind::RepositoryS3:
      return joined({kS3Storage, wanted.repo});
    case StorageName::Kind::Local:
      return {};
    case StorageName::Kind::Named:
      break;
  }
  return wanted.storage.name;
}

std::string publicationName(const PublicationWanted& wanted) {
  switch (wanted.storage.kind) {
    case StorageName::Kind::RepositoryS3:
      return joined({publicationStorage(wanted), ":", wanted.folder, "/", wanted.distro});
    case StorageName::Kind::Local:
      if (wanted.folder.empty()) return joined({":.", "/", wanted.distro});
      return joined({prefixSegment(wanted.folder), "/", wanted.distro});
    case StorageName::Kind::Named:
      break;
  }
  return joined({wanted.storage.name, ":", prefixSegment(wanted.folder), "/", wanted.distro});
}

std::string uploadDirPath(std::string_view upload_dir) {
  return joined({kFiles, encodedUploadDir(upload_dir)});
}

std::string repoPath(std::string_view repo) { return joined({kRepos, repo}); }

std::string addFilesPath(std::string_view repo, std::string_view upload_dir,
                         const AddQuery& query) {
  return withQuery(
      joined({repoPath(repo), "/file/", encodedUploadDir(upload_dir)}),
      {flag(query.replace, "forceReplace", "1"), flag(query.as_task, "_async", "true")});
}

std::string packageQueryPath(std::string_view repo, std::string_view ref) {
  return withQuery(repoPackagesPath(repo), {parameter("q", ref)});
}

std::string packageVersionsPath(std::string_view repo, std::string_view name,
                                std::string_view architecture) {
  // The parentheses of the server's query syntax stand as they are; the names in them are values.
  const QueryParameter versions{"q",
                                joined({"Name%20(", queryValue(name), ")%2C%20%24Architecture%20(",
                                        queryValue(architecture), ")"})};
  return withQuery(repoPackagesPath(repo), {versions});
}

std::string repoPackagesPath(std::string_view repo) {
  return joined({repoPath(repo), "/packages"});
}

std::string publicationsPath() { return std::string(kPublications); }

std::string publicationPath(const PublicationWanted& wanted, const PublishQuery& query) {
  return withQuery(joined({kPublications, "/", publicationName(wanted)}),
                   {flag(query.as_task, "_async", "true")});
}

std::string tasksPath() { return std::string(kTasks); }

std::string taskPath(long id) { return joined({kTasks, "/", std::to_string(id)}); }

std::string taskReturnValuePath(long id) { return joined({taskPath(id), "/return_value"}); }

std::string taskOutputPath(long id) { return joined({taskPath(id), "/output"}); }

}  // namespace debpublish
