#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// The man page's paragraph on one setting, in roff without a final line break; its default and
// whether it is required follow from the setting's row.
struct SettingManual {
  std::string_view variable;
  std::string roff;
};

// A paragraph for each setting, in the settings table's order.
const std::vector<SettingManual>& settingManuals();

}  // namespace debpublish
