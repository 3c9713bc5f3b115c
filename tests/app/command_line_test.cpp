#include "app/command_line.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace debpublish {
namespace {

ArgumentsAnswer answer(const std::vector<const char*>& args) { return answerArguments(args); }

TEST(CommandLine, HelpNamesEverySettingOnStandardOutput) {
  const ArgumentsAnswer help = answer({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: deb-publish [--help | --version]\n\n")) << help.out;
  for (const char* name :
       {"PLUGIN_REPO", "PLUGIN_FOLDER", "PLUGIN_DISTRO", "PLUGIN_GPG_PASSWORD",
        "PLUGIN_APT_USERNAME", "PLUGIN_APT_PASSWORD", "PLUGIN_APT_URL", "HTTPS_PROXY, https_proxy",
        "NO_PROXY, no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR", "--version"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos);
  }
}

TEST(CommandLine, VersionNamesTheLinkedLibraries) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string ssl = info->ssl_version;
  ssl[ssl.find('/')] = ' ';
  const ArgumentsAnswer version = answer({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "deb-publish " DEB_PUBLISH_VERSION "\nlibcurl " +
                             std::string(info->version) + "\n" + ssl + "\nnghttp2 " +
                             info->nghttp2_version + "\n");
  EXPECT_TRUE(ssl.starts_with("OpenSSL 3.")) << ssl;
}

TEST(CommandLine, RefusesAnyOtherArgumentsWithTheUsageOnStandardError) {
  const std::string usage = answer({"--help"}).out;
  const struct {
    std::vector<const char*> args;
    const char* shown;
  } cases[] = {
      {{"-h"}, "-h"},
      {{"help"}, "help"},
      {{"--HELP"}, "--HELP"},
      {{"--version=1"}, "--version=1"},
      {{"--help", "--version"}, "--help --version"},
      {{"--version", "x"}, "--version x"},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const ArgumentsAnswer refused = answer(c.args);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              std::string("deb-publish: unexpected arguments: ") + c.shown + "\n\n" + usage);
  }
}

}  // namespace
}  // namespace debpublish
