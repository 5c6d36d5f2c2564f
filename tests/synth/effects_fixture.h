// A player for the effects tests: the synth fixture plus an output mode
// whose rate and encoding the test chooses, and a scripted device queue
// (queue size and fill given by the test) for the polyphony control.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/effects.h"
#include "synth_connections.h"
#include "synth_fixture.h"

class ScriptedMode : public PlayMode {
 public:
  ScriptedMode(Player& owner, int32_t mode_rate, int32_t mode_encoding, int32_t mode_flags)
      : PlayMode(owner, "scripted", 'S', mode_rate, mode_encoding, mode_flags, -1, nullptr) {}
  int open_output() override { return 0; }
  void close_output() override {}
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int request, void* argument) override {
    auto* value = static_cast<int32_t*>(argument);
    switch (request) {
      case REQ_GET_QUEUE_SIZE:
        if (queue_bytes < 0) return -1;
        *value = queue_bytes;
        return 0;
      case REQ_GET_FILLED:
        if (filled_frames < 0) return -1;
        *value = filled_frames;
        return 0;
      case REQ_DISCARD:
      case REQ_FLUSH:
        return 0;
      default:
        return -1;
    }
  }
  int32_t queue_bytes = -1;    // device queue size answered, -1 unsupported
  int32_t filled_frames = -1;  // frames queued in the device, -1 unsupported
};

class EffectsTest : public SynthTest {
 protected:
  // Selects an output mode at `rate` with `encoding` (stereo 16-bit by
  // default) and sets the synthesizer's format from it.
  ScriptedMode& use_mode(int32_t rate, int32_t encoding = ENC_16BIT | ENC_SIGNED,
                         int32_t flags = PMF_PCM_STREAM) {
    mode = std::make_unique<ScriptedMode>(p, rate, encoding, flags);
    p.out.play_mode = mode.get();
    set_output_format(p, rate, (encoding & ENC_MONO) == 0, 0);
    return *mode;
  }

  std::unique_ptr<ScriptedMode> mode;
  // The audio queue and the notifications as the program connects them.
  SynthConnections connections{p};
};
