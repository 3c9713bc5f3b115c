#include "app/env.h"
#include "app/report.h"
#include "app/run.h"

// Runs one publication and reports its outcome.
int main() { return debpublish::report(debpublish::run(debpublish::processEnv())); }
