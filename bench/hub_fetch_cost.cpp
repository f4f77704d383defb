// What a wk_fetch call adds to a plain libcurl request against the same loopback hub: the
// dispatcher, the task runtime's hand-offs, the header rules and the answer's JSON text, for
// a 1 KiB and a 1 MiB answer; and ten calls at once against a route that answers in 200 ms.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "src/dispatch_command.hpp"
#include "tests/host/unit/hub_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

size_t keep(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

// A fresh easy handle per request, as wk_fetch has: same TLS, same loopback, nothing else.
double direct(const std::string& url, const FetchOptions& o) {
  auto t = Clock::now();
  CURL* h = curl_easy_init();
  std::string body;
  curl_slist* to = nullptr;
  for (const auto& m : o.connect_to) to = curl_slist_append(to, m.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_TO, to);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(h) != CURLE_OK) std::fprintf(stderr, "direct request failed\n");
  curl_easy_cleanup(h);
  curl_slist_free_all(to);
  return ms_since(t);
}

double via_command(const shell::CommandDispatcher& dispatch, const std::string& url) {
  auto t = Clock::now();
  std::promise<bool> done;
  shell::Invoke call;
  call.command = "wk_fetch";
  call.args = {{"url", url}, {"method", "GET"}};
  call.responder = shell::Responder::with_text_sink([&](bool ok, std::string) { done.set_value(ok); });
  dispatch(call);
  if (!done.get_future().get()) std::fprintf(stderr, "wk_fetch failed\n");
  return ms_since(t);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TestHub hub;
  const FetchOptions options = hub.options();
  const auto dispatch = dispatcher_with(options);
  const int runs = 200;
  std::printf("%-10s %12s %12s %12s\n", "answer", "libcurl ms", "wk_fetch ms", "added ms");
  for (const auto& [name, bytes] : {std::pair{"1 KiB", 1024}, std::pair{"1 MiB", 1 << 20}}) {
    const std::string url = TestHub::url("bytes?n=" + std::to_string(bytes));
    std::vector<double> a, b;
    for (int i = 0; i < 10; ++i) direct(url, options), via_command(dispatch, url);  // warm up
    for (int i = 0; i < runs; ++i) {
      a.push_back(direct(url, options));
      b.push_back(via_command(dispatch, url));
    }
    std::printf("%-10s %12.3f %12.3f %12.3f\n", name, median(a), median(b), median(b) - median(a));
  }

  // Ten calls at once against a route that answers after 200 ms.
  std::vector<double> walls;
  for (int round = 0; round < 5; ++round) {
    auto t = Clock::now();
    std::vector<std::promise<void>> done(10);
    for (auto& d : done) {
      shell::Invoke call;
      call.command = "wk_fetch";
      call.args = {{"url", TestHub::url("slow?ms=200")}, {"method", "GET"}};
      call.responder = shell::Responder::with_text_sink([&d](bool, std::string) { d.set_value(); });
      dispatch(call);
    }
    for (auto& d : done) d.get_future().get();
    walls.push_back(ms_since(t));
  }
  std::printf("ten parallel 200 ms calls: all answered after %.1f ms (median of 5 rounds; aim <= 300)\n", median(walls));
}
