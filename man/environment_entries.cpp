// Writes deb-publish(1) from its template, with one ENVIRONMENT entry for each row of the
// settings table in place of the template's line kMarker, so that the man page documents the
// settings that the program reads, as --help does. Run at build time:
//   environment_entries TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace {

constexpr std::string_view kMarker = R"(.\" The settings table's entries go here.)";

// `text` as roff prints it literally inside a macro's argument.
std::string roffLiteral(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string entry(const debpublish::SettingRow& row) {
  std::string text = ".TP\n";
  text += row.alternative.empty()
              ? ".B " + std::string(row.variable)
              : ".BR " + std::string(row.variable) + " \", \" " + std::string(row.alternative);
  text += "\n" + std::string(row.manual) + "\n";
  if (row.required) text += "Required.\n";
  if (!row.default_value.empty()) {
    text += "Default (when unset or empty):\n.BR \\%" + roffLiteral(row.default_value) + " .\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: environment_entries TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream page;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    if (line != kMarker) {
      page << line << '\n';
      continue;
    }
    for (const debpublish::SettingRow& row : debpublish::settingTable()) page << entry(row);
    replaced = true;
  }
  if (!in.eof() || !replaced) {
    std::cerr << "environment_entries: no line \"" << kMarker << "\" in " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  out << page.str();
  out.close();
  if (!out) {
    std::cerr << "environment_entries: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
