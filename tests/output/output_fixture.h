// A fresh temporary folder as the working directory of a test (so that the
// writers' relative names, which the Sun audio header records, stay short),
// and a player whose messages are captured and whose audio queue has a plain
// client that counts its calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/player.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "tests/support/recording_interface.h"

// The audio queue's client as the output tests see it: blocks pass without
// effects (or negated, to show that the client sees them before conversion),
// no notifications are queued, and every call is counted.
class CountingClient final : public AudioQueueClient {
 public:
  void block_effects(int32_t* buffer, int32_t frames) override {
    if (negate)
      for (int32_t i = 0; i < 2 * frames; ++i) buffer[i] = -buffer[i];
  }
  void effects_reset() override { resets++; }
  int notify_run() override {
    runs++;
    return 0;
  }
  void notify_flush() override { flushes++; }
  int32_t notify_wait_time() override {
    wait_times++;
    return -1;
  }
  bool negate = false;
  int resets = 0, runs = 0, flushes = 0, wait_times = 0;
};

class OutputFixture : public testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Unique per run, so that test programs running at the same time (other
    // build folders on the machine) never share or remove each other's.
    dir_ = platform::make_temp_dir(
        (std::string("sondrel-out-") + info->test_suite_name() + "-" + info->name()).c_str());
    ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    std::filesystem::current_path(dir_);
    player.ctl = &capture;
    player.out.queue.client = &client;
  }
  void TearDown() override {
    player.ctl = nullptr;
    std::filesystem::current_path(old_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The mode with this letter, given a file name and optionally an encoding
  // and rate.
  PlayMode* mode(char letter, const std::string& name, int32_t encoding = -1, int32_t rate = 0) {
    PlayMode* m = find_play_mode(player, letter);
    m->output_name = name;
    if (encoding >= 0) m->encoding = encoding;
    if (rate > 0) m->rate = rate;
    return m;
  }

  std::filesystem::path dir_;
  std::filesystem::path old_dir_;
  Player player;
  CountingClient client;
  RecordingInterface capture;
};
