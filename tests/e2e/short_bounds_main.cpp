// The program with bounds of a second on the response head and on a stalled transfer, so that
// the end-to-end tests see each bound end a run without waiting minutes.
#include <chrono>

#include "app/command_line.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  return debpublish::runMain(argc, argv, {.adjust_bounds = [](debpublish::ClientBounds& bounds) {
                               bounds.response_head = 1s;
                               bounds.stall = 1s;
                             }});
}
