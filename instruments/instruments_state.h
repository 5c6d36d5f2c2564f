// Run-wide state of the instruments unit, owned by the player context.
#pragma once

struct InstrumentState {};
