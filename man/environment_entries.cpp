// Writes deb-publish(1) from its template, with one ENVIRONMENT entry for each row of the
// settings table in place of the template's line kMarker, so that the man page documents the
// settings that the program reads, as --help does; each entry's paragraph comes from
// setting_manuals.cpp, and a row without one, or a paragraph of no row, fails. Run at build time:
//   environment_entries TEMPLATE OUTPUT
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "setting_manuals.h"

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

std::string entry(const debpublish::SettingRow& row, std::string_view manual) {
  std::string text = ".TP\n";
  text += row.alternative.empty()
              ? ".B " + std::string(row.variable)
              : ".BR " + std::string(row.variable) + " \", \" " + std::string(row.alternative);
  text += "\n" + std::string(manual) + "\n";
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
    const std::span<const debpublish::SettingRow> table = debpublish::settingTable();
    const std::vector<debpublish::SettingManual>& manuals = debpublish::settingManuals();
    for (std::size_t i = 0; i < std::max(table.size(), manuals.size()); ++i) {
      if (i >= table.size() || i >= manuals.size() || manuals[i].variable != table[i].variable) {
        std::cerr << "environment_entries: row " << i + 1 << " of the settings table is "
                  << (i < table.size() ? table[i].variable : "none") << ", paragraph " << i + 1
                  << " of man/setting_manuals.cpp is on "
                  << (i < manuals.size() ? manuals[i].variable : "none")
                  << ": write one paragraph for each setting, in the table's order\n";
        return 1;
      }
      page << entry(table[i], manuals[i].roff);
    }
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
