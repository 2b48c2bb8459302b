// The page's server started and stopped at once, as a station does that is
// told "q" before a browser came: every stop must end the server's thread.
#include <gtest/gtest.h>

#include "ui/page_server.h"
#include "ui/page_state.h"

namespace korvane::ui {
namespace {

TEST(PageServerTest, StoppedAsSoonAsStartedItEndsEveryTime) {
  PageState state("line-7");
  for (int i = 0; i < 20; ++i) {
    PageServer server(PageAddress{}, "Line1Station2Token0123456789", state, PageControls{});
  }
}

}  // namespace
}  // namespace korvane::ui
