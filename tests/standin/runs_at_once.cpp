#include "standin/runs_at_once.h"

#include <cstddef>
#include <memory>
#include <thread>

namespace standin_test {

RunsAtOnce publishAtOnce(int count, const e2e::Env& env, const std::string& prefix,
                         e2e::Program program) {
  const auto size = static_cast<std::size_t>(count);
  RunsAtOnce done;
  done.results.resize(size);
  std::vector<std::unique_ptr<e2e::PublishRun>> runs;
  for (std::size_t i = 0; i < size; ++i) {
    done.refs.push_back(prefix + std::to_string(i) + "_1.0_amd64");
    runs.push_back(std::make_unique<e2e::PublishRun>(program));
    e2e::writeFile(runs.back()->dir() / (done.refs.back() + ".deb"), "package " + done.refs.back());
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < size; ++i) {
    threads.emplace_back([&, i] { done.results[i] = runs[i]->publish(env); });
  }
  for (std::thread& thread : threads) thread.join();
  return done;
}

}  // namespace standin_test
