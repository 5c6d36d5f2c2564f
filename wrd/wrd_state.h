// Run-wide state of the wrd unit, owned by the player context.
#pragma once

struct WrdState {};
