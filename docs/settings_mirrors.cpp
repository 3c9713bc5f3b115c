// Writes the parts of the README and of the pipeline files that list the settings, from the
// settings table: each part stands between a line "<!-- settings table: NAME -->" (Markdown) or
// "# settings table: NAME" (YAML) and the next "<!-- end of settings table -->" or
// "# end of settings table", at the indentation of its first line.
//   settings_mirrors update SOURCE_DIR            rewrites the files in place
//   settings_mirrors check SOURCE_DIR BUILD_DIR   fails, naming the update, when a file is not as
//                                                 the table gives it; writes what it should be
//                                                 under BUILD_DIR/settings_mirrors/
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/settings.h"

namespace {

using debpublish::SettingRow;
using debpublish::Settings;

// The files that hold parts, relative to the source directory.
constexpr std::string_view kFiles[] = {"README.md", "docs.md", "action.yml",
                                       "templates/deb-publish.yml"};

bool isFlag(const SettingRow& row) { return std::holds_alternative<bool Settings::*>(row.field); }
bool isCount(const SettingRow& row) {
  return std::holds_alternative<std::size_t Settings::*>(row.field);
}
bool isPlugin(const SettingRow& row) { return row.variable.starts_with("PLUGIN_"); }
bool isBuiltIn(const SettingRow& row) { return row.default_value == debpublish::kBuiltInBaseUrl; }

// The name of a setting in a step's settings and as an input: the variable without "PLUGIN_", in
// lower case.
std::string inputName(const SettingRow& row) {
  std::string name(row.variable.substr(isPlugin(row) ? 7 : 0));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

// What a pipeline file says of a setting beyond its meaning, in parentheses; empty for nothing.
// `gitlab`: the GitLab CI component's input, else the GitHub Action's.
std::string inputNote(const SettingRow& row, bool gitlab) {
  if (row.secret) {
    return gitlab ? "leave it empty: the masked, protected CI/CD variable " +
                        std::string(row.variable) + " takes precedence over the job's"
                  : "give it from a secret";
  }
  if (isCount(row)) return "empty keeps every version";
  if (std::holds_alternative<std::chrono::seconds Settings::*>(row.field)) return "90s, 10m";
  if (std::holds_alternative<debpublish::SigningKey Settings::*>(row.field)) {
    return gitlab ? "a file-type CI/CD variable names a file" : "armoured or binary";
  }
  static const std::map<std::string_view, std::pair<std::string_view, std::string_view>> notes = {
      {"PLUGIN_PUBLIC_URL", {"checked with verify", "checked with verify"}},
      {"SSL_CERT_FILE", {"a path in the workspace", "or a file-type variable SSL_CERT_FILE"}},
      {"SSL_CERT_DIR", {"a path in the workspace", ""}},
  };
  const auto note = notes.find(row.variable);
  if (note == notes.end()) return {};
  return std::string(gitlab ? note->second.second : note->second.first);
}

// `text` as a YAML scalar: plain where YAML reads it as it is, else quoted, in double quotes when
// it holds none.
std::string yamlText(std::string_view text) {
  const bool plain =
      !text.empty() && text.find(": ") == std::string_view::npos &&
      text.find(" #") == std::string_view::npos &&
      std::string_view("\"'&*!|>%@`{}[],#?:-").find(text.front()) == std::string_view::npos;
  if (plain) return std::string(text);
  if (text.find_first_of("\"\\") == std::string_view::npos) return "\"" + std::string(text) + "\"";
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string description(const SettingRow& row, bool gitlab) {
  const std::string note = inputNote(row, gitlab);
  return "description: " +
         yamlText(std::string(row.meaning) + (note.empty() ? "" : " (" + note + ")"));
}

std::string readmeDefault(const SettingRow& row) {
  if (isBuiltIn(row)) return "built in (`DEB_PUBLISH_REPO_BASE_URL`)";
  return row.default_value.empty() ? "empty" : code(row.default_value);
}

std::string variableCell(const SettingRow& row) {
  return code(row.variable) +
         (row.alternative.empty() ? "" : " (or " + code(row.alternative) + ")");
}

// docs.md's default of a setting.
std::string docsDefault(const SettingRow& row) {
  if (row.required) return "required";
  if (isFlag(row)) return "`false`";
  return readmeDefault(row);
}

using Lines = std::vector<std::string>;

Lines readmeTable() {
  Lines lines = {"| Variable | Meaning | Required | Default |", "|---|---|---|---|"};
  for (const SettingRow& row : debpublish::settingTable()) {
    lines.push_back("| " + variableCell(row) + " | " + std::string(row.meaning) + " | " +
                    (row.required ? "yes" : "no") + " | " + readmeDefault(row) + " |");
  }
  return lines;
}

Lines docsTable(bool plugin) {
  Lines lines = {
      plugin ? "| Setting | Default | Description |" : "| Variable | Default | Description |",
      "|---|---|---|"};
  for (const SettingRow& row : debpublish::settingTable()) {
    if (isPlugin(row) != plugin) continue;
    lines.push_back("| " + (plugin ? code(inputName(row)) : variableCell(row)) + " | " +
                    docsDefault(row) + " | " + std::string(row.meaning) + " |");
  }
  return lines;
}

Lines actionInputs() {
  Lines lines;
  for (const SettingRow& row : debpublish::settingTable()) {
    lines.push_back(inputName(row) + ":");
    lines.push_back("  " + description(row, false));
    // Every input of an action is a text; an empty one leaves the built-in URL to the program.
    if (row.required) {
      lines.push_back("  required: true");
    } else {
      const std::string value = isFlag(row)      ? "false"
                                : isBuiltIn(row) ? ""
                                                 : std::string(row.default_value);
      lines.push_back("  default: \"" + value + "\"");
    }
  }
  return lines;
}

Lines actionEnv() {
  Lines lines;
  for (const SettingRow& row : debpublish::settingTable()) {
    lines.push_back(std::string(row.variable) + ": ${{ inputs." + inputName(row) + " }}");
  }
  return lines;
}

Lines componentInputs() {
  Lines lines;
  for (const SettingRow& row : debpublish::settingTable()) {
    lines.push_back(inputName(row) + ":");
    lines.push_back("  " + description(row, true));
    if (row.required) continue;  // an input without a default must be given
    if (isFlag(row)) {
      lines.insert(lines.end(), {"  type: boolean", "  default: false"});
    } else if (isCount(row)) {
      // GitLab refuses a pipeline whose input the pattern does not match: a count is digits
      // alone, of 1 or more, or nothing.
      lines.insert(lines.end(), {"  default: \"\"", "  regex: '^([1-9][0-9]*)?$'"});
    } else {
      lines.push_back("  default: \"" + std::string(isBuiltIn(row) ? "" : row.default_value) +
                      "\"");
    }
  }
  return lines;
}

// The variable of the job that holds the input of a setting that is no PLUGIN_ variable (the proxy,
// the trusted roots), which the script exports only when it is not empty: an empty variable of
// the job would outrank the same variable set for the whole pipeline.
std::string inputVariable(const SettingRow& row) {
  return "DEB_PUBLISH_INPUT_" + std::string(row.variable);
}

// The job's variables: the inputs that are texts.
Lines componentVariables() {
  Lines lines;
  for (const SettingRow& row : debpublish::settingTable()) {
    if (isFlag(row)) continue;
    lines.push_back((isPlugin(row) ? std::string(row.variable) : inputVariable(row)) +
                    ": $[[ inputs." + inputName(row) + " ]]");
  }
  return lines;
}

// The script's lines that export the flags, whose boolean input in a variable's place would stay
// a boolean, which no variable can hold, and the settings that are no PLUGIN_ variable when their
// input is given.
Lines componentExports() {
  Lines lines;
  for (const SettingRow& row : debpublish::settingTable()) {
    const std::string variable(row.variable);
    if (isFlag(row)) {
      lines.push_back("- export " + variable + "=$[[ inputs." + inputName(row) + " ]]");
    } else if (!isPlugin(row)) {
      const std::string given = "\"$" + inputVariable(row) + "\"";
      lines.push_back("- if [ -n " + given + " ]; then export " + variable + "=" + given + "; fi");
    }
  }
  return lines;
}

const std::map<std::string, Lines (*)(), std::less<>>& parts() {
  static const std::map<std::string, Lines (*)(), std::less<>> all = {
      {"readme", readmeTable},
      {"docs-settings", [] { return docsTable(true); }},
      {"docs-environment", [] { return docsTable(false); }},
      {"action-inputs", actionInputs},
      {"action-env", actionEnv},
      {"component-inputs", componentInputs},
      {"component-variables", componentVariables},
      {"component-exports", componentExports},
  };
  return all;
}

struct Markers {
  std::string_view start;
  std::string_view end;
  std::string_view close;  // after the name in the start line
};
constexpr Markers kMarkdown = {"<!-- settings table: ", "<!-- end of settings table -->", " -->"};
constexpr Markers kYaml = {"# settings table: ", "# end of settings table", ""};

// `text` with each part as the table gives it; counts each part's name in `seen`. Fails with why
// the parts cannot be found.
std::string rewritten(const std::string& text, std::string_view file,
                      std::map<std::string, int, std::less<>>& seen, std::string& error) {
  const Markers& markers = file.ends_with(".md") ? kMarkdown : kYaml;
  std::istringstream in(text);
  std::string out;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    out += line + "\n";
    const std::size_t indent = line.find_first_not_of(' ');
    const std::string_view content =
        indent == std::string::npos ? std::string_view() : std::string_view(line).substr(indent);
    if (!content.starts_with(markers.start) || !content.ends_with(markers.close)) continue;
    const std::string_view name = content.substr(
        markers.start.size(), content.size() - markers.start.size() - markers.close.size());
    const auto part = parts().find(name);
    if (part == parts().end()) {
      error =
          std::string(file) + ":" + std::to_string(number) + ": no part named " + std::string(name);
      return {};
    }
    ++seen[std::string(name)];
    for (const std::string& generated : part->second()) {
      out += std::string(indent, ' ') + generated + "\n";
    }
    std::string skipped;
    while (std::getline(in, skipped) && skipped.find(markers.end) == std::string::npos) ++number;
    if (!in) {
      error = std::string(file) + ":" + std::to_string(number) + ": the part " + std::string(name) +
              " has no line \"" + std::string(markers.end) + "\"";
      return {};
    }
    ++number;
    out += skipped + "\n";
  }
  return out;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line of `actual` that differs from `expected`, with both, for the message.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual);
  std::istringstream e(expected);
  std::string actual_line;
  std::string expected_line;
  for (std::size_t number = 1;; ++number) {
    const bool more_actual = static_cast<bool>(std::getline(a, actual_line));
    const bool more_expected = static_cast<bool>(std::getline(e, expected_line));
    if (!more_actual && !more_expected) return "";
    if (!more_actual) actual_line = "(the end)";
    if (!more_expected) expected_line = "(the end)";
    if (actual_line != expected_line) {
      return "line " + std::to_string(number) + " is \"" + actual_line + "\", the table gives \"" +
             expected_line + "\"";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (!((mode == "update" && argc == 3) || (mode == "check" && argc == 4))) {
    std::cerr << "usage: settings_mirrors update SOURCE_DIR\n"
                 "       settings_mirrors check SOURCE_DIR BUILD_DIR\n";
    return 2;
  }
  const std::filesystem::path source = argv[2];
  std::map<std::string, int, std::less<>> seen;
  int status = 0;
  for (const std::string_view file : kFiles) {
    const std::filesystem::path path = source / file;
    const std::string text = fileText(path);
    std::string error;
    const std::string expected = rewritten(text, file, seen, error);
    if (!error.empty()) {
      std::cerr << "settings_mirrors: " << error << "\n";
      return 1;
    }
    if (mode == "update") {
      if (expected != text) std::ofstream(path, std::ios::binary) << expected;
      continue;
    }
    const std::filesystem::path written =
        std::filesystem::path(argv[3]) / "settings_mirrors" / file;
    std::filesystem::create_directories(written.parent_path());
    std::ofstream(written, std::ios::binary) << expected;
    if (expected != text) {
      std::cerr << file << " does not list the settings as src/app/settings.cpp does: "
                << firstDifference(text, expected) << ". Run `cmake --build " << argv[3]
                << " --target update_settings_mirrors` to update it (diff -u " << path.string()
                << " " << written.string() << " shows all)\n";
      status = 1;
    }
  }
  for (const auto& [name, make] : parts()) {
    if (const auto count = seen.find(name); count == seen.end() || count->second != 1) {
      std::cerr << "settings_mirrors: the part " << name << " stands "
                << (count == seen.end() ? 0 : count->second) << " times in the files, not once\n";
      status = 1;
    }
  }
  return status;
}
