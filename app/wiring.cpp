// The objects that connect the units, made once per player.
#include "app/wiring.h"

#include "app/wiring_load.h"

#include <memory>

#include "app/entry.h"
#include "app/options.h"
#include "base/player.h"
#include "platform/platform.h"
#include "synth/audio_client.h"
#include "synth/notify_queue.h"
#include "synth/playback.h"
#include "synth/playback_lister.h"

namespace {

// The playback driver of the program: the synthesizer's playback loop, and
// the options applied while the player runs.
class ProgramPlayback final : public SynthPlayback {
 public:
  using SynthPlayback::SynthPlayback;
  PlayResult play_file(const char* name) override {
    const PlayResult r = SynthPlayback::play_file(name);
    if (r.status == PlayStatus::Failed) player_.core.failures++;
    return r;
  }
  void apply_queue_size() override { apply_queue_size_option(player_); }
  int apply_option(int letter, const char* argument) override {
    // The window interface sets -i, -O and -W this way; never -h.
    const OptionResult r = handle_option(player_, letter, argument);
    return r.status == OptionStatus::Error ? r.errors : 0;
  }
};

class ProcessEnvironment final : public Environment {
 public:
  const char* get(const char* name) override { return platform::get_env(name); }
};

// Every piece is a member made from the player, so that a player is never
// connected with one missing: adding a connection means adding its member
// here.
class Connections final : public PlayerConnections {
 public:
  explicit Connections(Player& p) : playback(p), audio(p), notify(p), lister(p) {}

  ProgramPlayback playback;        // CoreState::playback, for the interfaces
  SynthAudioClient audio;          // AudioQueue::client
  NotifyQueueScheduler notify;     // CoreState::notify_scheduler, for Player::send_notify
  PlaybackEventLister lister;      // OutputState::event_lister, for the l mode
  ProcessEnvironment environment;  // CoreState::environment
};

}  // namespace

void connect_player(Player& p) {
  if (p.core.connections) return;
  auto c = std::make_unique<Connections>(p);
  p.core.playback = &c->playback;
  p.core.notify_scheduler = &c->notify;
  p.core.environment = &c->environment;
  p.out.queue.client = &c->audio;
  p.out.event_lister = &c->lister;
  p.core.connections = std::move(c);
  // The services instrument loading and the WRD code use.
  wire_load_side(p);
}
