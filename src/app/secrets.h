#pragma once

#include "app/settings.h"
#include "util/redact.h"

namespace debpublish {

// Hides every secret of a run: the password, the Basic token made from the credentials and the
// signing passphrase, each as given and as a JSON string writes it (with "/" as is and as "\/").
Redactor runRedactor(const Settings& settings);

}  // namespace debpublish
