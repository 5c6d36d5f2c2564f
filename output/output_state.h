// Run-wide state of the output unit, owned by the player context.
#pragma once

struct OutputState {};
