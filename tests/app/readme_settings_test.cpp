// The README's table of settings against settingTable.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/setting_table.h"

namespace debpublish {
namespace {

constexpr std::string_view kHeader = "| Variable | Meaning | Required | Default |";

// The lines of the table under kHeader in the README, after its separator line.
std::vector<std::string> readmeRows() {
  std::ifstream readme(DEB_PUBLISH_README);
  EXPECT_TRUE(readme) << "cannot read " << DEB_PUBLISH_README;
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(readme, line) && line != kHeader) {
  }
  EXPECT_EQ(line, kHeader) << "no table of settings in " << DEB_PUBLISH_README;
  std::getline(readme, line);  // |---|---|---|---|
  while (std::getline(readme, line) && line.starts_with("|")) rows.push_back(line);
  return rows;
}

// The README row that a setting should have.
std::string rowOf(const SettingRow& row) {
  std::string variable = "`" + std::string(row.variable) + "`";
  if (!row.alternative.empty()) variable += " (or `" + std::string(row.alternative) + "`)";
  const std::string shown_default =
      row.default_value.empty() ? "empty" : "`" + std::string(row.default_value) + "`";
  return "| " + variable + " | " + std::string(row.meaning) + " | " +
         (row.required ? "yes" : "no") + " | " + shown_default + " |";
}

TEST(ReadmeSettings, ListsEverySettingOfTheTableAsItIs) {
  const std::vector<std::string> rows = readmeRows();
  std::vector<std::string> expected;
  for (const SettingRow& row : settingTable()) expected.push_back(rowOf(row));
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace debpublish
