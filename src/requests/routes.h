#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// Every request path of the repository server's API is built here, one function a route, from
// the values that go into it: REPO, FOLDER and DISTRO as the settings give them, DIR the upload
// directory's name (its "%", "?" and "#" percent-encoded here, so that the server sees the literal
// name), and REF a package reference, which goes into a query
// through queryValue. A new request adds its route here as one more function.

// The publication that a run updates: "s3:REPO:FOLDER/DISTRO" in the publish path.
struct PublicationWanted {
  std::string_view repo;
  std::string_view folder;  // as it goes into the publish path
  std::string_view distro;
};

// "s3:REPO": the storage that the publication is kept in, as the publish path and the server's
// publication listing name it.
std::string publicationStorage(const PublicationWanted& wanted);

// "s3:REPO:FOLDER/DISTRO": the publication as the publish path names it, and as the run shows it.
std::string publicationName(const PublicationWanted& wanted);

// "/api/files/DIR": the upload directory, which the upload posts the package files to and a run
// that failed after its upload deletes.
std::string uploadDirPath(std::string_view upload_dir);

// "/api/repos/REPO": the local repository.
std::string repoPath(std::string_view repo);

// "/api/repos/REPO/file/DIR": the add of the upload directory's files to the repository.
std::string addFilesPath(std::string_view repo, std::string_view upload_dir);

// "/api/repos/REPO/packages?q=" and queryValue(REF): the repository's packages that the query
// for the package reference REF finds.
std::string packageQueryPath(std::string_view repo, std::string_view ref);

// "/api/publish": the server's publications.
std::string publicationsPath();

// "/api/publish/" and publicationName(wanted): the one publication.
std::string publicationPath(const PublicationWanted& wanted);

}  // namespace debpublish
