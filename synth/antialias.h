// The antialiasing filter the instrument loaders run once over each 16-bit
// sample recorded above the output rate: a 20-tap linear-phase FIR low-pass
// (a Kaiser-windowed sinc) cutting at the output rate as a fraction of the
// sample rate.
#pragma once

#include <array>
#include <cstdint>

struct Player;

inline constexpr int ANTIALIAS_TAPS = 20;

// Filters `count` samples in place for playing at `output_rate`.  A sample
// not above the output rate is left as it is.
void antialias(Player& p, int16_t* data, int32_t count, int32_t sample_rate, int32_t output_rate);

// The 20 taps for cut-off fc (output rate / sample rate).
std::array<double, ANTIALIAS_TAPS> antialias_taps(double fc);
// The modified Bessel function I0 by its series, as the window uses it.
double antialias_bessel_i0(double x);
// The Kaiser window's beta.
double antialias_kaiser_beta();
