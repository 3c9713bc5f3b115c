#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// Every request path of the repository server's API is built here, one function a route, from
// the values that go into it: REPO, FOLDER and DISTRO as the settings give them, DIR the upload
// directory's name (its "%", "?" and "#" percent-encoded here, so that the server sees the literal
// name), and REF a package reference, which goes into a query through queryValue. Every query is
// joined by one builder from its named parameters. A new request adds its route here as one more
// function.

// The storage that a publication is kept in, as PLUGIN_STORAGE names it.
struct StorageName {
  enum class Kind {
    RepositoryS3,  // unset: the S3 endpoint named like the repository, "s3:REPO"
    Local,         // "local": the server's own storage, which has no name
    Named,         // any other text: the storage as the server names it, e.g. "filesystem:site"
  };
  Kind kind = Kind::RepositoryS3;
  std::string name{};  // the server's name of a Named storage
};

// The storage that `text` names: RepositoryS3 for the empty text, Local for "local", else Named
// with `text` as it is.
StorageName storageNamed(std::string_view text);

// The prefix `folder` ("a/b_c") as the first segment of a publish path writes it: "/" as "_",
// "_" as "__" ("a_b__c"); the empty prefix as ".".
std::string prefixSegment(std::string_view folder);

// The publication that a run updates.
struct PublicationWanted {
  std::string_view repo;
  // The publishing folder: with the RepositoryS3 storage as it goes into the publish path, with
  // another the prefix as the server lists it ("a/b").
  std::string_view folder;
  std::string_view distro;
  StorageName storage{};
};

// The storage that the publication is kept in, as the server's publication listing names it:
// "s3:REPO", the empty text for Local, or a Named storage's name.
std::string publicationStorage(const PublicationWanted& wanted);

// The publication as the publish path names it, and as the run shows it: "s3:REPO:FOLDER/DISTRO"
// for the RepositoryS3 storage, else the folder written as the server writes a prefix in a path
// ("/" as "_", "_" as "__", the empty folder "."), after "STORAGE:" for a Named storage and alone
// for Local ("debian/stable"), where the empty folder is ":." (":./stable").
std::string publicationName(const PublicationWanted& wanted);

// "/api/files/DIR": the upload directory, which the upload posts the package files to and a run
// that failed after its upload deletes.
std::string uploadDirPath(std::string_view upload_dir);

// "/api/repos/REPO": the local repository.
std::string repoPath(std::string_view repo);

// The query of the add.
struct AddQuery {
  // "forceReplace=1": replace a package of the same name, version and architecture with other
  // content
  bool replace = false;
  bool as_task = false;  // "_async=true": the server runs the add as a task
};

// "/api/repos/REPO/file/DIR": the add of the upload directory's files to the repository, and the
// query that `query` asks for ("?forceReplace=1&_async=true" with both).
std::string addFilesPath(std::string_view repo, std::string_view upload_dir,
                         const AddQuery& query = {});

// "/api/repos/REPO/packages?q=" and queryValue(REF): the repository's packages that the query
// for the package reference REF finds.
std::string packageQueryPath(std::string_view repo, std::string_view ref);

// "/api/repos/REPO/packages?q=Name%20(NAME)%2C%20%24Architecture%20(ARCH)": the repository's
// versions of the package NAME in the architecture ARCH (the query
// `Name (NAME), $Architecture (ARCH)`, NAME and ARCH through queryValue).
std::string packageVersionsPath(std::string_view repo, std::string_view name,
                                std::string_view architecture);

// "/api/repos/REPO/packages": the repository's packages, which a DELETE with the references to
// remove in its body removes from it.
std::string repoPackagesPath(std::string_view repo);

// "/api/publish": the server's publications.
std::string publicationsPath();

// The query of the publish.
struct PublishQuery {
  bool as_task = false;  // "_async=true": the server runs the publish as a task
};

// "/api/publish/" and publicationName(wanted): the one publication, and the query that `query`
// asks for ("?_async=true").
std::string publicationPath(const PublicationWanted& wanted, const PublishQuery& query = {});

// "/api/tasks": the server's tasks.
std::string tasksPath();

// "/api/tasks/ID": the task ID, which a GET shows and a DELETE forgets.
std::string taskPath(long id);

// "/api/tasks/ID/return_value": what the task ID gives, the status and the body that its
// request would have answered.
std::string taskReturnValuePath(long id);

// "/api/tasks/ID/output": the server's log of the task ID.
std::string taskOutputPath(long id);

}  // namespace debpublish
