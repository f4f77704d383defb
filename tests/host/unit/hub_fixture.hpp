#pragma once
// The test hub (tests/host/fakes/hub.mjs) as a child process, reached through the exchange's
// test-only options: the hub's host name goes to 127.0.0.1, and only the hub's CA is trusted.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "hub_base_url.hpp"
#include "src/hub_fetch/fetch_types.hpp"

class TestHub {
 public:
  TestHub() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("node", "node", VELMOR_HUB_SCRIPT, host().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[4096];
    if (!f || !fgets(line, sizeof line, f)) throw std::runtime_error("the test hub did not start");
    fclose(f);
    info_ = nlohmann::json::parse(line);
  }
  ~TestHub() {
    close(stdin_);  // the hub ends when its input closes
    waitpid(pid_, nullptr, 0);
  }

  static std::string host() { return std::string(HUB_BASE_URL.substr(8, HUB_BASE_URL.size() - 9)); }
  static std::string url(const std::string& path) { return std::string(HUB_BASE_URL) + path; }
  int port(const char* which) const { return info_[which].get<int>(); }

  // The hub's host and the other host its certificate names, https on tls_port and http on
  // the plain port; every other name goes to a refused port, so no lookup ever leaves the machine.
  FetchOptions options(const char* tls = "https") const {
    FetchOptions o;
    o.ca_file = info_["ca"].get<std::string>();
    const std::string p = std::to_string(port(tls)), plain = std::to_string(port("http"));
    const std::string other = info_["other"].get<std::string>();
    o.connect_to = {host() + ":443:127.0.0.1:" + p, host() + ":80:127.0.0.1:" + plain,
                    other + ":443:127.0.0.1:" + p, "::127.0.0.1:" + std::to_string(port("refused"))};
    return o;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  nlohmann::json info_;
};
