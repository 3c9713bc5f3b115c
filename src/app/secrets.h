#pragma once

#include "app/settings.h"
#include "util/redact.h"

namespace debpublish {

// Hides every secret of a run: the value of each setting that settingTable marks secret and the
// Basic token made from the credentials, each as given and as a JSON string writes it (with "/"
// as is and as "\/").
Redactor runRedactor(const Settings& settings);

}  // namespace debpublish
