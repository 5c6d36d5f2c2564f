// Run-wide state of the midi unit, owned by the player context.
#pragma once

struct MidiState {};
