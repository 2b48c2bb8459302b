// A build without the operator's page: a Linux build that did not find
// cpp-httplib (libcpp-httplib-dev) when it was configured.
#include "ui/station_page.h"

namespace korvane::ui {

std::unique_ptr<StationPage> open_station_page(const std::string &, const std::optional<std::string> &,
                                               const std::string &, std::ostream &, std::string &error) {
  error = "--ui: this korvane-run was built without the operator's page (cpp-httplib, libcpp-httplib-dev, "
          "was not found when it was built: docs/station.md)";
  return nullptr;
}

}  // namespace korvane::ui
