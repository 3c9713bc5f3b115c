#include "package_index.h"

#include "digest.h"
#include "program.h"

namespace standin {

std::string poolPath(const PackageId& id) {
  return "pool/main/" + id.name.substr(0, 1) + "/" + id.name + "/" + id.text() + ".deb";
}

Stanza packageStanza(const std::filesystem::path& file, const PackageId& id) {
  const FileDigest digest = digestFile(file);
  if (!digest.error.empty()) return {.text = {}, .error = digest.error};
  ProgramRun control = runProgram({"dpkg-deb", "-f", file.string()});
  std::string text = control.exit_status == 0 && !control.out.empty()
                         ? std::move(control.out)
                         : "Package: " + id.name + "\nVersion: " + id.version +
                               "\nArchitecture: " + id.architecture + "\n";
  while (text.ends_with("\n\n")) text.pop_back();
  if (!text.ends_with('\n')) text += '\n';
  text += "Filename: " + poolPath(id) + "\nSize: " + std::to_string(digest.size) +
          "\nMD5sum: " + digest.md5 + "\nSHA256: " + digest.sha256 + "\n\n";
  return {.text = std::move(text), .error = {}};
}

std::string releaseText(const std::string& distro, const std::set<std::string>& architectures,
                        const std::vector<IndexFile>& files, std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S UTC", &utc);
  std::string listed;
  for (const std::string& architecture : architectures) {
    listed += (listed.empty() ? "" : " ") + architecture;
  }
  std::string text = "Origin: deb-publish-standin\nLabel: deb-publish-standin\nSuite: " + distro +
                     "\nCodename: " + distro + "\nDate: " + date + "\nArchitectures: " + listed +
                     "\nComponents: main\nDescription: the stand-in's publication\n";
  const struct {
    const char* field;
    std::string (*hash)(std::string_view);
  } sums[] = {{"MD5Sum", md5Hex}, {"SHA256", sha256Hex}};
  for (const auto& sum : sums) {
    text += std::string(sum.field) + ":\n";
    for (const IndexFile& file : files) {
      text += " " + sum.hash(file.bytes) + " " + std::to_string(file.bytes.size()) + " " +
              file.path + "\n";
    }
  }
  return text;
}

}  // namespace standin
