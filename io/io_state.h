// Run-wide state of the io unit, owned by the player context.
#pragma once

struct IoState {};
