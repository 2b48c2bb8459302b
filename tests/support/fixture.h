// The fixture of every unit test: a fresh fake driver and virtual clock, the
// clock's waits logged in the driver's log.
#ifndef KORVANE_TESTS_FIXTURE_H
#define KORVANE_TESTS_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/message_buffer.h"
#include "support/fake_driver.h"
#include "support/virtual_clock.h"

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver().reset();
    virtual_clock::reset();
    virtual_clock::set_listener([](double s) { fake::Driver::instance().record_wait(s); });
  }
  void TearDown() override { virtual_clock::reset(); }

  static fake::Driver &driver() { return fake::Driver::instance(); }
  static std::vector<std::string> log() { return driver().log(); }
  static const char *shared_buffer() { return korvane::message_buffer; }
};

#endif
