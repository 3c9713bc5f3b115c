/*
 * Turns the command line into Options and derives the publication's names from them. One table,
 * kOptionRows, serves both parsing and help: parseOptions looks up the row for an argument, passes
 * the value to the row's read function and puts the option's name before any cause that comes
 * back, while usage() prints the same rows in table order. The read functions write straight into
 * the Options being built. listedStorage, listedPrefix and publishPathName work from the finished
 * Options, and whether storage is empty decides how they understand folder.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <type_traits>

namespace standin {
namespace {

// The longest --publish-time: ten minutes, far beyond any test's need.
constexpr long kLongestPublish = 600'000;
// The longest --public-lag: an hour, longer than a CDN keeps an index.
constexpr long kLongestLag = 3600;

// The whole of `text` as a decimal number in [low, high], or none.
std::optional<long> number(std::string_view text, long low, long high) {
  long value = 0;
  // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
  // doesn't fit: "80x" reads as 80 and is refused only because end falls short of the text's end.
  // Empty text and a number too big for long come back as errors.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Reads "N:STATUS" into `fail`; false when it is no such pair.
bool addFailure(std::string_view text, std::map<long, int>& fail) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto index = number(text.substr(0, colon), 1, 1L << 30);
  const auto status = number(text.substr(colon + 1), 100, 599);
  if (!index || !status) return false;
  // Both halves are checked before the map is touched. "3:503" sets fail[3] to 503, and a later
  // pair for request 3 replaces it.
  fail[*index] = static_cast<int>(*status);
  return true;
}

// The prefix that a publication listing shows for the folder of a publish path, where "__"
// stands for "_" and any other "_" for "/"; the empty folder is ".".
std::string prefixOfPathFolder(const std::string& folder) {
  std::string prefix;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    // Pairs are taken from the left, and the second underscore of a pair is skipped below, so
    // "a__b_c" gives "a_b/c". On the last character compare() sees just one character, which can't
    // equal "__".
    const bool escaped_underscore = folder.compare(i, 2, "__") == 0;
    prefix += folder[i] != '_' ? folder[i] : escaped_underscore ? '_' : '/';
    if (escaped_underscore) ++i;
  }
  return prefix.empty() ? "." : prefix;
}

// A prefix as a publish path writes it: "/" as "_", "_" as "__"; no prefix as ".".
std::string pathFolderOfPrefix(const std::string& prefix) {
  if (prefix.empty() || prefix == ".") return ".";
  std::string folder;
  // Doubling the underscore keeps it apart from a slash: "a/b_c" becomes "a_b__c", which
  // prefixOfPathFolder turns back into "a/b_c".
  for (const char c : prefix) folder += c == '_' ? "__" : c == '/' ? "_" : std::string(1, c);
  return folder;
}

}  // namespace

std::string listedStorage(const Options& options) {
  // With the default options this gives "s3:main".
  if (options.storage.empty()) return "s3:" + options.repo;
  return options.storage == "local" ? "" : options.storage;
}

std::string listedPrefix(const Options& options) {
  // Without a storage, folder is in the form of a publish path and has to be decoded; with one, it
  // is already the prefix.
  if (options.storage.empty()) return prefixOfPathFolder(options.folder);
  return options.folder.empty() ? "." : options.folder;
}

std::string publishPathName(const Options& options) {
  // The folder goes in unescaped here, the counterpart of the decoding in listedPrefix: "a_b"
  // stays "a_b" in the path and is listed as "a/b".
  if (options.storage.empty()) {
    return "s3:" + options.repo + ":" + options.folder + "/" + options.distro;
  }
  const std::string folder = pathFolderOfPrefix(options.folder);
  if (options.storage == "local") {
    // Only the empty prefix of the local storage gets a colon in front: folder "" gives
    // ":./stable", while "a/b" gives "a_b/stable". A named storage has its own colon in the line
    // below.
    return (folder == "." ? ":." : folder) + "/" + options.distro;
  }
  return options.storage + ":" + folder + "/" + options.distro;
}

namespace {

// What one option does with its argument (empty for a switch): sets its field of `options`, or
// gives why the argument is wrong ("needs ..., not "TEXT""), which the parser puts after the
// option's name.
using ReadOption = std::string (*)(const std::string& value, Options& options);

// One option of the stand-in: its name, its argument as the usage names it (empty for a switch;
// a name that ends in "=" takes it joined, as in --lose-added=N), what it sets, and its text in
// the usage, one line of the text a line there.
struct OptionRow {
  std::string_view name;
  std::string_view argument;
  ReadOption read;
  std::string_view text;
};

// Works for plain strings and optional ones alike. Assigning to an optional sets it even when the
// text is empty, so --user "" differs from no --user at all.
template <auto kField>
std::string setText(const std::string& value, Options& options) {
  options.*kField = value;
  return {};
}

// The value is ignored, as parseOptions passes an empty one for a switch. No argument turns a
// switch off again.
template <auto kField>
std::string setSwitch(const std::string&, Options& options) {
  options.*kField = true;
  return {};
}

// Sets `kField` (a number, a duration, or an optional one) to `value` read as a whole decimal
// number from kLow to kHigh; `what` names such a number in the cause.
template <auto kField, long kLow, long kHigh>
std::string setNumber(const std::string& value, Options& options, std::string_view what) {
  // A refused value leaves the field as it was. The cause is worded to follow the option's name,
  // as in --restart-after=0 written as two arguments: --restart-after needs a count from 1 to
  // 1073741824, not "0".
  const auto read = number(value, kLow, kHigh);
  if (!read) {
    return "needs " + std::string(what) + " from " + std::to_string(kLow) + " to " +
           std::to_string(kHigh) + ", not \"" + value + "\"";
  }
  using Field = std::remove_cvref_t<decltype(options.*kField)>;
  // The cast itself checks nothing, so kLow and kHigh must lie within what the field's type holds,
  // as 0 to 65535 does for a uint16_t port.
  if constexpr (std::is_integral_v<Field>) {
    options.*kField = static_cast<Field>(*read);
  } else if constexpr (requires { typename Field::value_type; }) {
    // The inner type may be long or a duration, and a duration is made from a bare number only
    // explicitly. Durations have no value_type member of their own, which is how a plain one gets
    // to the last branch.
    options.*kField = typename Field::value_type(*read);  // a std::optional
  } else {
    options.*kField = Field(*read);
  }
  return {};
}

// Ports share this one range; 0 is let through because it asks for any free port.
template <auto kField>
std::string setPort(const std::string& value, Options& options) {
  return setNumber<kField, 0, 65535>(value, options, "a number");
}

// Rows appear in the help in this order. The defaults in the texts, such as main, debian and
// stable, are copies of the initial values in Options, so a change to one needs a change to the
// other. The lambdas capture nothing, which is what lets them be stored as ReadOption pointers.
const OptionRow kOptionRows[] = {
    {"--dir", "DIR", setText<&Options::dir>,
     "where the certificates, uploads and packages go (needed)"},
    {"--port", "PORT", setPort<&Options::port>,
     "the port to listen on; 0 (the default) picks a free one"},
    {"--repo", "NAME", setText<&Options::repo>, "the local repository it knows (default main)"},
    {"--folder", "NAME", setText<&Options::folder>, "the publication's folder (default debian)"},
    {"--distro", "NAME", setText<&Options::distro>,
     "the publication's distribution (default stable)"},
    {"--storage", "NAME", setText<&Options::storage>,
     "the publication's storage: local (the server's own) or its name,\n"
     "e.g. filesystem:site; --folder is then its prefix (a/b), which the\n"
     "publish path writes as a_b (and an empty one as .); without it the\n"
     "storage is s3:REPO and the folder goes into the path as it is"},
    {"--user", "NAME", setText<&Options::user>,
     "the Basic user name every request must carry (401 otherwise)"},
    {"--password", "TEXT", setText<&Options::password>,
     "the Basic password every request must carry (401 otherwise); without\n"
     "--user and --password, any credentials are taken"},
    {"--passphrase", "TEXT", setText<&Options::passphrase>,
     "the signing passphrase the publish must carry (500 otherwise);\n"
     "without it, any passphrase is taken"},
    {"--lose-added", "",
     [](const std::string&, Options& options) {
       // An empty optional stands for no limit, unlike the initial 0. The last of the two forms on
       // the command line wins: --lose-added=2 after this one puts a number back.
       options.lose_added = std::nullopt;
       return std::string();
     },
     "answer every add as added but forget the package, as a real server\n"
     "does when concurrent adds overwrite each other"},
    {"--lose-added=", "N",
     [](const std::string& value, Options& options) {
       return setNumber<&Options::lose_added, 0, 1L << 30>(value, options, "a count");
     },
     "the same for the first N adds that add a package, then keep them"},
    {"--fail", "N:STATUS",
     [](const std::string& value, Options& options) {
       // This option adds to a map instead of overwriting a field, so each use with another
       // request number adds one more failure.
       return addFailure(value, options.fail)
                  ? std::string()
                  : "needs N:STATUS (N from 1, STATUS from 100 to 599), not \"" + value + "\"";
     },
     "answer the N-th request (from 1) with STATUS and do nothing else;\n"
     "may be given several times"},
    {"--publish-time", "MS",
     [](const std::string& value, Options& options) {
       // The limit is in milliseconds like the field, so 600000 is the largest value taken.
       return setNumber<&Options::publish_time, 0, kLongestPublish>(value, options, "milliseconds");
     },
     "a publish takes MS milliseconds, a third each for writing Packages,\n"
     "Release and its signatures (default 0)"},
    {"--busy-publish-fails", "", setSwitch<&Options::busy_publish_fails>,
     "a publish that finds another one in progress when a step ends fails\n"
     "there with 500, leaving what it wrote so far, as a real server does\n"
     "while it renames and signs files; without it publishes wait in turn"},
    {"--public-port", "PORT", setPort<&Options::public_port>,
     "the port of the published tree over plain HTTP (GET and HEAD); 0 (the\n"
     "default) picks a free one"},
    {"--public-lag", "S",
     [](const std::string& value, Options& options) {
       return setNumber<&Options::public_lag, 0, kLongestLag>(value, options, "seconds");
     },
     "from the start of each publish until S seconds after it, the tree\n"
     "over HTTP shows dists/ as it was before, as a CDN does (default 0)"},
    {"--break-public", "KIND",
     [](const std::string& value, Options& options) {
       // The kinds are known to treeBreakNamed, not to this table, so a new kind has to be added
       // to the text below by hand.
       const std::optional<TreeBreak> kind = treeBreakNamed(value);
       if (!kind) return "needs a kind of broken tree (see --help), not \"" + value + "\"";
       options.break_public = *kind;
       return std::string();
     },
     "break the published tree as KIND says: text-before, text-after\n"
     "(of InRelease's signed block), inline-signed, sha1-signature,\n"
     "stale-gz, stale-xz (the index of the tree before), wrong-sha512 (in\n"
     "Release), wrong-md5sum (in Packages), expired-key, revoked-key,\n"
     "other-key, unreadable-valid-until, past-valid-until, endless-index,\n"
     "dripping-inrelease (2 bytes a second), xz-bomb (8 GiB of blank\n"
     "lines), large-xz-dictionary (4 GiB), no-tree"},
    {"--tasks-busy", "", setSwitch<&Options::tasks_busy>,
     "refuse a task asked for while another one waits or runs with 409\n"
     "{\"error\":\"Needed resources are used by other tasks.\"}, doing\n"
     "nothing, as a 1.5 server does; without it tasks wait in turn"},
    {"--proxy-timeout", "S",
     [](const std::string& value, Options& options) {
       // The limit is in seconds here: 600000 / 1000 gives 600, the length of the longest publish
       // that --publish-time allows.
       return setNumber<&Options::proxy_timeout, 1, kLongestPublish / 1000>(value, options,
                                                                            "seconds");
     },
     "answer 504 to an add or a publish without ?_async=true that takes\n"
     "longer than S seconds, after S seconds, while its work goes on, as\n"
     "a proxy in front of a slow server does"},
    {"--restart-after", "N",
     [](const std::string& value, Options& options) {
       return setNumber<&Options::restart_after, 1, 1L << 30>(value, options, "a count");
     },
     "after N requests go away as a crashed server does: the next\n"
     "request does its work but is not answered, the listening socket\n"
     "and every connection are closed, and a second later it listens on\n"
     "the same port again, holding what it held"},
    {"--help", "", setSwitch<&Options::help>, "print this text"},
};

// The trailing "=" is part of the row's name, so the name's length is also where the value starts
// in a joined argument.
bool joined(const OptionRow& row) { return row.name.ends_with('='); }

// The row of the option that `arg` is, joined argument and all; none for no option.
const OptionRow* optionRow(std::string_view arg) {
  for (const OptionRow& row : kOptionRows) {
    // The two --lose-added rows can't take each other's arguments, whatever their order:
    // "--lose-added=3" isn't equal to the plain name, and "--lose-added" doesn't start with the
    // one that ends in "=". An argument such as "--port=80" matches no row.
    if (joined(row) ? arg.starts_with(row.name) : arg == row.name) return &row;
  }
  return nullptr;
}

// The option as the usage and the causes show it: "--port", "--lose-added=N".
std::string shownName(const OptionRow& row) {
  return std::string(row.name) + std::string(joined(row) ? row.argument : "");
}

}  // namespace

// Arguments take effect from left to right, so a repeated option overrides its earlier value
// unless it collects values. On an error, options holds what the arguments before it set, so a
// caller has to look at error first.
ParsedOptions parseOptions(std::span<const char* const> args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    const OptionRow* row = optionRow(arg);
    if (row == nullptr) {
      parsed.error = "unknown option \"" + std::string(arg) + "\"";
      return parsed;
    }
    std::string value;
    if (joined(*row)) {
      // For a bare "--lose-added=" the value is empty, which number() then refuses.
      value = arg.substr(row->name.size());
    } else if (!row->argument.empty()) {
      if (at + 1 == args.size()) {
        parsed.error = shownName(*row) + " needs a value";
        return parsed;
      }
      // Moving at forward uses up the value, so that the loop doesn't read it as an option next.
      value = args[++at];
      // Catches a forgotten value: "--repo --port 80" would otherwise name the repository "--port"
      // and then complain about "80". Only text that matches a row is refused; another value that
      // begins with dashes is taken.
      if (optionRow(value) != nullptr) {
        parsed.error = shownName(*row) + " needs a value, not the option \"" + value + "\"";
        return parsed;
      }
    }
    if (std::string cause = row->read(value, options); !cause.empty()) {
      parsed.error = shownName(*row) + " " + cause;
      return parsed;
    }
  }
  // This waits until the loop is over because --dir may come anywhere, and an empty DIR counts as
  // none. --help lifts the need for it but doesn't end the parsing, so a wrong argument after
  // --help is still an error.
  if (options.dir.empty() && !options.help) parsed.error = "--dir DIR is needed";
  return parsed;
}

std::string usage() {
  // The column where the text of each option starts.
  constexpr std::size_t kTextColumn = 23;
  // The text ends with the line break after "Options", so the rows from the table follow on lines
  // of their own. Unlike them, the list of requests is kept by hand.
  std::string text = R"(Usage: deb-publish-standin --dir DIR [OPTION]...

A stand-in for a Debian package repository server, for trying deb-publish: it listens on
https://localhost:PORT (HTTP/2 and HTTP/1.1), writes a throwaway CA to DIR/ca.pem (point
SSL_CERT_FILE at it), keeps uploads under DIR/upload/ and added packages under DIR/pool/,
publishes a tree that apt reads to DIR/public/FOLDER/ (dists/DISTRO/ with Packages, Packages.gz,
Release, InRelease and Release.gpg, signed with an OpenPGP key that gpg makes at start, whose
public half is DIR/signing-key.asc and DIR/signing-key.gpg; pool/main/ with the packages),
serves that tree on http://127.0.0.1:PUBLIC-PORT/FOLDER, and prints one line per request.
Ctrl-C or SIGTERM stops it.

It answers
  POST /api/files/DIR                       stores the multipart file parts
  POST /api/repos/REPO/file/DIR             adds the packages of an upload directory; a
                                            package of a version it holds with other bytes
                                            fails, unless ?forceReplace=1 replaces it
  PUT  /api/publish/s3:REPO:FOLDER/DISTRO   updates the publication (or the publish path
                                            of the --storage publication)
  GET  /api/repos/REPO/packages?q=NAME_VERSION_ARCH
                                            the key of an added package, or []
  GET  /api/repos/REPO                      the repository
  GET  /api/publish                         the list of its one publication
  GET  /api/tasks, GET /api/tasks/ID, GET /api/tasks/ID/return_value,
  GET  /api/tasks/ID/output, DELETE /api/tasks/ID
                                            the tasks that an add or a publish with
                                            ?_async=true starts (202 at once); they run one
                                            after another

Options
)";
  for (const OptionRow& row : kOptionRows) {
    std::string tag = "  " + shownName(row);
    // shownName already includes a joined argument, so only a separate one is added, after a
    // space: "--lose-added=N" but "--port PORT".
    if (!joined(row) && !row.argument.empty()) tag += " " + std::string(row.argument);
    // Pads to the text column but leaves at least one space. "  --port PORT" grows from 13
    // characters to 23; a tag of 23 or more would get a single space and push its text to the
    // right.
    tag.resize(std::max(tag.size() + 1, kTextColumn), ' ');
    text += tag;
    for (const char c : row.text) {
      text += c;
      // A further line of the text has no tag in front, so it is indented to the same column.
      if (c == '\n') text += std::string(kTextColumn, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace standin
