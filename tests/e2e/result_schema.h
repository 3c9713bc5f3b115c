#pragma once

#include <string>

namespace e2e {

// How `document`, a run's standard output with --json, departs from docs/result.schema.json as
// tests/e2e/check_result.py finds it; empty when it holds.
std::string schemaProblem(const std::string& document);

}  // namespace e2e
