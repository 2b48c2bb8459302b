// A build without the operator's page: the Windows build, for now
// (docs/station.md).
#include "ui/station_page.h"

namespace korvane::ui {

std::unique_ptr<StationPage> open_station_page(const std::string &, const std::vector<std::string> &,
                                               const std::optional<std::string> &, const std::string &,
                                               std::ostream &, std::string &error) {
  error = "--ui: this korvane-run was built without the operator's page (it is served on Linux only: "
          "docs/station.md)";
  return nullptr;
}

}  // namespace korvane::ui
