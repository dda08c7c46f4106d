#include "live/live_audio.h"

#include <numbers>

namespace sdvr_sim {
namespace {

// sin(x) for x in [0, 2 pi) by its series after folding into [-pi/2, pi/2]:
// the library keeps to plain arithmetic, so that it needs no maths library.
double Sine(double x) {
    constexpr double kPi = std::numbers::pi;
    if (x > kPi) x -= 2 * kPi;  // [-pi, pi]
    if (x > kPi / 2)
        x = kPi - x;  // [-pi/2, pi/2]
    else if (x < -kPi / 2)
        x = -kPi - x;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 8; ++n) {
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

}  // namespace

uint8_t MuLawEncode(int16_t sample) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    if (s > kClip) s = kClip;
    s += kBias;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t MuLawDecode(uint8_t code) {
    const int u = ~code & 0xFF;
    const int exponent = (u >> 4) & 0x07;
    const int magnitude = (((u & 0x0F) << 3) + 0x84) << exponent;
    return static_cast<int16_t>((u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

uint32_t ToneHertz(uint32_t camera) { return 400 + 100 * (camera % 16); }

std::vector<uint8_t> ToneLoop(uint32_t camera) {
    std::vector<uint8_t> bytes(2 * kAudioSampleRate, 0);
    const uint32_t hertz = ToneHertz(camera);
    for (uint32_t i = 0; i < kAudioSampleRate; ++i) {
        // The phase in whole samples keeps the argument in [0, 2 pi).
        const double phase =
            2 * std::numbers::pi * ((uint64_t{i} * hertz) % kAudioSampleRate) / kAudioSampleRate;
        const double v = 8000.0 * Sine(phase);
        bytes[2 * i] = MuLawEncode(static_cast<int16_t>(v < 0 ? v - 0.5 : v + 0.5));
    }
    return bytes;
}

}  // namespace sdvr_sim
