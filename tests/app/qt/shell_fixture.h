// The fixture of the shell's window tests: an archive after start-up, the frame's events
// recorded, and what a fresh session finds stored.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "app/frame.h"
#include "databases/databases.h"
#include "runtime/events.h"
#include "runtime/headless_runtime.h"
#include "storage/config.h"
#include "storage/session.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace qv::test {

class ShellWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }

  void SetUp() override {
    runtime.setThrowOnStop(true);
    s = std::make_unique<Session>(dir.path().string(), runtime);
    bool firstRun = false;
    ASSERT_TRUE(startUp(*s, nullptr, firstRun));
    events.setHandler(kFrameName, [this](int code, int64_t) { frameEvents.push_back(code); });
  }

  // What a fresh session finds stored.
  SettingValue stored(int setting) {
    HeadlessRuntime rt;
    Session other(dir.path().string(), rt);
    SettingValue v;
    std::string error;
    EXPECT_TRUE(getSetting(other, setting, v, error)) << error;
    return v;
  }

  uint32_t addForum(const std::string& name) {
    AddForumDatabase add(*s);
    EXPECT_TRUE(add.save(name));
    return add.lastId();
  }

  test::TempDir dir;
  HeadlessRuntime runtime;
  std::unique_ptr<Session> s;
  EventQueue events;
  std::vector<int> frameEvents;
};

}  // namespace qv::test
