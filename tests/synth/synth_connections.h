// The synthesizer's side of the start-up wiring, for tests that play
// without the start-up code: the audio queue's client, the notification
// scheduler and the event lister, connected as app/wiring.cpp connects them.
#pragma once

#include "base/player.h"
#include "synth/audio_client.h"
#include "synth/notify_queue.h"
#include "synth/playback_lister.h"

struct SynthConnections {
  explicit SynthConnections(Player& p) : audio(p), notify(p), lister(p) {
    p.out.queue.client = &audio;
    p.core.notify_scheduler = &notify;
    p.out.event_lister = &lister;
  }
  SynthAudioClient audio;
  NotifyQueueScheduler notify;
  PlaybackEventLister lister;
};
