#pragma once
// One connection of a hub fetch. libcurl resolves the name, connects within the connect limit
// and sets up TLS with the server's certificate verified; the bytes that follow are sent and
// read as they are.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

#include "src/hub_fetch/fetch_types.hpp"

class HttpConnection {
 public:
  enum class Io { ok, again, closed, failed };

  // What went wrong, in libcurl's terms.
  struct Failure {
    int code = 0;  // libcurl's CURLcode; 0 is none
    long os_errno = 0;
    std::string message;
    bool idle = false;  // nothing moved for the idle limit while connecting
  };

  HttpConnection();
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Whether the client could be created at all.
  bool usable() const { return easy_ != nullptr; }
  // Connects to the host of url (http or https). False on failure, with failure() set; a stop
  // of given_up ends the connecting within about a second.
  bool open(const std::string& url, const FetchOptions& options, std::stop_token given_up = {});

  // Each moves what the socket takes or has at once; again when it has nothing for now.
  Io send(const char* data, std::size_t size, std::size_t& sent);
  Io recv(char* buffer, std::size_t size, std::size_t& got);
  // Waits until the socket can be read, or written when asked, for at most timeout.
  void wait(bool for_write, std::chrono::milliseconds timeout);
  // From any thread, once open: shuts the socket down both ways, so that the hub sees the
  // connection end at once, a wait returns, and every later send and recv fails. The socket
  // itself stays until the connection is destroyed.
  void interrupt();

  const Failure& failure() const { return failure_; }

 private:
  struct Easy;  // libcurl's handle and its error buffer, kept out of this header

  Io failed(int code);

  std::unique_ptr<Easy> easy_;
  Failure failure_;
  std::atomic<int> socket_{-1};  // the open connection's, for interrupt()
};
