#pragma once

#include <string>
#include <vector>

namespace standin_test {

struct DirectAnswer {
  long status = 0;  // 0 when no answer came
  std::string content_type;
  std::string body;
};

struct DirectRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers{};  // "Name: value" lines
  std::string body{};
  bool http1 = false;  // HTTP/1.1 instead of HTTP/2
};

// Makes one request with libcurl, trusting only the CA in `ca_file` and using no proxy.
DirectAnswer send(const DirectRequest& request, const std::string& ca_file);

}  // namespace standin_test
