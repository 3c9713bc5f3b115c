// The man page's paragraph on each setting of the settings table, in roff. environment_entries
// puts them into deb-publish(1); a row of the table without a paragraph here fails the build. The
// bounds are those of limits.h, written out by units.h.
#include "setting_manuals.h"

#include "util/limits.h"
#include "util/units.h"

namespace debpublish {

// Builds the list on the first call and hands out the same one afterwards. The generator's main
// compares this list with settingTable() index by index, so position matters as much as presence:
// two swapped entries stop it at the first of the pair, and an entry too many stops it one past
// the table's last row. A new, renamed or moved setting therefore needs the same change here and
// in the table. The generator's entry() adds the heading, the closing line break, "Required." and
// the default around each paragraph, so repeating one of these here would print it twice.
const std::vector<SettingManual>& settingManuals() {
  // Paragraphs reach the page unescaped, since roffLiteral() treats just the default values:
  // hyphens and backslashes need their roff form here, and a macro needs its dot in the first
  // column. A literal after a computed value continues the same output line unless it starts with
  // a line break, so one that opens with R"() begins with a closing parenthesis. PLUGIN_KEEP takes
  // the delimiter "man" because its query text holds a parenthesis followed by a quote, which
  // would end a plain raw string. Bounds follow limits.h, but status codes and request paths are
  // typed by hand and must be kept in step with the program.
  static const std::vector<SettingManual> manuals = {
      {"PLUGIN_APT_URL",
       R"(The server's base URL, for example
.BR \%https://repo.example.test:8443/debian\-repo .
An
.B https
URL with a valid host, an optional port and path prefix,
and no user information, query or fragment; trailing
.B /
are removed.)"},
      {"PLUGIN_REPO", "The name of the local repository."},
      {"PLUGIN_GPG_PASSWORD",
       "The signing passphrase; it is sent only in the publish request's body."},
      {"PLUGIN_DISTRO",
       R"(The distribution of the publication, for example
.BR stable .)"},
      {"PLUGIN_FOLDER",
       R"(The publishing folder; a
.B /
in it adds a path segment, unless
.B PLUGIN_STORAGE
is set.)"},
      {"PLUGIN_APT_USERNAME",
       "The user name of the Basic credentials, sent with every request in the "
       "Authorization header."},
      {"PLUGIN_APT_PASSWORD",
       "The password of the Basic credentials, sent with every request in the "
       "Authorization header."},
      {"PLUGIN_VERIFY",
       R"(.B true
first reads the repository and the publication as a dry run does,
and ends with their error before anything is uploaded;
checks, after the publish, that the repository holds each added package,
and looks once more )" +
           durationText(limits::kSecondLookWait) + R"( later.
It repairs what the server lost or failed (the requests again from the start
when a package was lost, or the upload or the add failed with 502, 503 or 504
or a broken connection; the publish alone after a status of 500 or above
or a broken connection) until a publish succeeds,
with a random wait from )" +
           durationText(limits::kShortestRepairWait) + " to the smaller of " +
           durationText(limits::kLongestRepairWait) + " and " +
           durationText(limits::kShortestRepairWait) + R"(
doubled k times before the k-th repeat;
no repeat begins more than )" +
           durationText(limits::kRepairBudget) + R"( after the first failure.
The error then ends with
.RI "(" N " attempts in " T )\fR,
and with
.B "; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the server's signing key"
inside the parentheses when every round was a publish that failed with 500 and
.BR "unable to detached sign file" ,
which a server answers to a wrong passphrase.
A run that fails after an upload passed removes its upload directory
.RB ( "DELETE /api/files/DIR" )
and keeps its own error.
.B false
or empty leaves the check off.)"},
      {"PLUGIN_DRY_RUN",
       R"(.B true
checks with the server and changes nothing: it asks for the repository
.RB ( "GET /api/repos/REPO" )
and the publications
.RB ( "GET /api/publish" ),
checks that the publication exists, is of source kind
.B local
and publishes the repository, prints what a run would send and exits 0.)"},
      {"PLUGIN_PACKAGES",
       R"(Patterns of the package files to publish together, separated by spaces or commas:
.BR * ,
.B ?
and
.B [...]
as in shell globs, matched against the working directory's entry names;
a part up to the last
.B /
names a directory, literally and relative to the working directory
.RB ( out/*.deb ).
Every match is published once, in byte order, in one upload, one add and one publish;
the upload directory is named after the first file.
When no entry matches, the run fails before any request.
Unset or empty: the one
.B *.deb
entry of the working directory; several end the run before any request.)"},
      {"PLUGIN_DEBUG",
       R"(.B true
writes a line on standard error for each request as it ends
(method, URL, status, bytes sent and received, time, and whether the connection was new),
and each repair decision and wait.
Secrets are hidden.)"},
      {"PLUGIN_JSON",
       R"(.B true
writes one JSON document on standard output in place of the texts, on success and on failure:
the format version, the outcome, each package (file, name, version, architecture, size and
SHA-256), the repository, the publication, the requests made, the seconds, the check's outcome
and the error.
The switch
.B \-\-json
does the same.)"},
      {"PLUGIN_STORAGE",
       R"(The storage that the publication is kept in:
.B local
for the server's own storage, or the storage as the server names it, for example
.BR s3:NAME ,
.BR filesystem:NAME ,
.B swift:NAME
or
.BR azure:NAME .
When it is set,
.B PLUGIN_FOLDER
is the publication's prefix as the server lists it
.RB ( a/b ),
which the publish path writes with
.B /
as
.B _
and
.B _
as
.B __
.RB ( "PUT /api/publish/filesystem:site:a_b/stable" );
no folder is
.B .
.RB ( "PUT /api/publish/:./stable"
for
.BR local ).
Unset or empty: the S3 storage named like the repository
.RB ( "PUT /api/publish/s3:REPO:FOLDER/DISTRO" ).)"},
      {"PLUGIN_REPLACE",
       R"(.B true
replaces a package that the repository holds in the same name, version and architecture
with other content (the add asks with
.BR forceReplace=1 ),
and lets the publish replace the old file of that name in the publication's pool
.RB ( \(dqForceOverwrite\(dq:true ).
Otherwise such a package ends the run, and nothing is replaced.)"},
      {"PLUGIN_KEEP",
       R"man(A count of 1 or more: after the add, the run lists the versions of each added
package in its architecture that the repository holds
.RB ( "GET /api/repos/REPO/packages?q=Name%20(NAME)%2C%20%24Architecture%20(ARCH)" ),
keeps the newest
.I N
by Debian version and the version just added, and removes the others in one request
.RB ( "DELETE /api/repos/REPO/packages" )
before the one publish.
A dry run lists the versions too and prints what a run would remove; with
.B PLUGIN_VERIFY
the check after the publish lists them again, and fails when a removed version is still there
or a kept one is gone.
Unset or empty keeps every version; any other value ends the run before any request.)man"},
      {"PLUGIN_PUBLIC_URL",
       R"(The base URL of the published tree as an apt source names it: the directory that
holds
.B dists/
and
.BR pool/ ,
for example
.BR \%https://apt.example.test/debian ;
.B http
is taken too, since the signature and the hashes carry the trust.
After the publish, with or without
.BR PLUGIN_VERIFY ,
.BR apt-get (8)
itself judges the tree, under a configuration of its own in a private temporary directory:
one source
.RB "deb [signed-by=" PLUGIN_SIGNING_KEY "] URL DISTRO COMPONENT" ,
the component that the server's listing names for the repository,
.B apt-get update --error-on=any
and
.B apt-get download
of each package, whose bytes must be the uploaded file's.
A tree that does not list the packages yet is asked about again, after waits from )" +
           durationText(limits::kShortestRepairWait) + " to " +
           durationText(limits::kLongestRepairWait) + R"(,
until
.B PLUGIN_PUBLIC_WAIT
is spent; with
.BR PLUGIN_VERIFY ,
a tree whose chain of hashes apt finds broken is published again within the repair's budget;
any other refusal of apt's ends the run with apt's first line.
Each apt process has the rest of the wait (at least )" +
           durationText(limits::kAptShortestTime) + ", at most " + durationText(limits::kAptTime) +
           R"() and
)" + byteSizeText(limits::kAptAddressSpace) +
           R"( of address space.
A dry run runs apt's update on the tree as it is and says whether it lists the packages.
apt gets no credentials and no cookies of the server's.)"},
      {"PLUGIN_SIGNING_KEY",
       R"(The OpenPGP public key that signs the publication, needed with
.BR PLUGIN_PUBLIC_URL :
an ASCII-armoured block or binary OpenPGP data, or the name of a file of at most )" +
           byteSizeText(limits::kSigningKeyBytes) + R"(
that holds one; a private key is refused.
An armoured key is decoded before apt reads it.)"},
      {"PLUGIN_PUBLIC_WAIT",
       R"(How long the check of
.B PLUGIN_PUBLIC_URL
waits for the public tree to list the packages: digits and
.BR s ,
.B m
or
.B h
.RB ( 90s ,
.BR 10m ).)"},
      {"PLUGIN_ASYNC",
       R"(.B true
asks the server to run the add and the publish as tasks
.RB ( _async=true
in their query): the server answers at once, and the run follows each task
.RB ( "GET /api/tasks/ID" )
until it has ended, within the time the request itself would have had, judges its result
as the request's own answer, and then deletes the task.
Set it when a proxy in front of the server ends a long publish with 504, or when several
pipelines publish to the server at once.
A dry run checks that the server runs tasks
.RB ( "GET /api/tasks" ).)"},
      {"HTTPS_PROXY",
       R"(The proxy:
.BR http ,
.BR https ,
.B socks5
or
.BR socks5h ;
a bare
.I host:port
is
.BR http .)"},
      {"NO_PROXY",
       R"(Hosts,
.IR .domains ,
.IR *.domains ,
addresses and CIDR ranges, each with an optional
.IR :port ,
that bypass the proxy;
.B *
for all.)"},
      {"SSL_CERT_FILE",
       "A file of trusted CA certificates that replaces the system's default file: a "
       "regular file, or a link to one, of at most " +
           byteSizeText(limits::kTrustedRootsBytes) +
           "; a name of no file ends the run before any request."},
      {"SSL_CERT_DIR",
       "A directory of trusted CA certificates that replaces the system's default "
       "directory; each of its files that the lookup opens must be a regular file, or a "
       "link to one, of at most " +
           byteSizeText(limits::kTrustedRootsBytes) +
           "; a name of no directory ends the run before any request."},
  };
  // The reference stays good until static objects are destroyed at exit, so a caller may keep it
  // or take views into the paragraphs. Each variable name is a view of a string literal and owns
  // nothing, while the paragraph is an owned string because several are joined at run time from
  // literals and formatted limits. The list is const and its initialization is thread-safe, so
  // concurrent readers need no lock.
  return manuals;
}

}  // namespace debpublish
