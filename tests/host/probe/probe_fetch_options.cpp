/*
 * Builds the hub fetch options for the probe from the environment: an optional CA file, and, for
 * each port variable that is set, a connect-to rule that sends the hub host's port 443 or 80 to
 * 127.0.0.1.
 */
#include <cstdlib>
#include <string>

#include "hub_base_url.hpp"
#include "tests/host/probe/probe_plugin.hpp"

namespace probe {

FetchOptions fetch_options() {
  FetchOptions options;
  const std::string host(HUB_BASE_URL.substr(8, HUB_BASE_URL.size() - 9));
  if (const char* ca = std::getenv("VELMOR_PROBE_HUB_CA")) options.ca_file = ca;
  if (const char* port = std::getenv("VELMOR_PROBE_HUB_PORT"))
    options.connect_to.push_back(host + ":443:127.0.0.1:" + port);
  if (const char* port = std::getenv("VELMOR_PROBE_HUB_HTTP_PORT"))
    options.connect_to.push_back(host + ":80:127.0.0.1:" + port);
  return options;
}

}  // namespace probe
