// The settings of a run: what the command-line options, the configuration
// files and the window settings choose.  Plain data; the option handler
// fills it and each subsystem reads what it needs.
#pragma once

struct Settings {};
