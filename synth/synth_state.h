// Run-wide state of the synth unit, owned by the player context.
#pragma once

struct SynthState {};
