// The event lister (output mode l): takes the song's MIDI events instead of
// audio.  The synthesizer follows them with the playback's channel state and
// the instrument manager counts and prints what they play; both answer
// through OutputState::event_lister (an EventListReporter).
#include "base/player.h"
#include "output/device_mode.h"
#include "output/output_state.h"

namespace {

class EventListMode final : public PlayMode {
 public:
  explicit EventListMode(Player& owner)
      : PlayMode(owner, "List MIDI event", 'l', 32000, 0, PMF_MIDI_EVENTS, 0, "-") {}

  int open_output() override {
    fd = 0;
    return 0;
  }
  void close_output() override { fd = -1; }
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int request, void* argument) override {
    switch (request) {
      case REQ_DISCARD:
        return 0;
      case REQ_MIDI_EVENT:
      case REQ_PLAY_START:
      case REQ_PLAY_END:
        return player.out.event_lister->request(request, argument);
      default:
        return -1;
    }
  }
};

}  // namespace

std::unique_ptr<PlayMode> make_event_list_mode(Player& player) {
  return std::make_unique<EventListMode>(player);
}
