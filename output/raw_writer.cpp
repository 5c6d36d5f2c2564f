// Raw sample data writer (output mode r): the file is the sample bytes alone.
#include "base/player.h"
#include "output/file_writer.h"

namespace {

class RawWriter final : public FileWriter {
 public:
  explicit RawWriter(Player& owner)
      : FileWriter(owner, "Raw waveform data", 'r', 32000, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM,
                   0, "output.raw") {}
  ~RawWriter() override { close_quietly(); }

 protected:
  // Raw data takes every encoding as it is.
  void reconcile_encoding() override {}
};

}  // namespace

std::unique_ptr<PlayMode> make_raw_writer(Player& player) {
  return std::make_unique<RawWriter>(player);
}
