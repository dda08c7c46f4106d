// live_audio.h - the audio of a live channel.
//
// Audio of a live channel: a steady tone per camera as the board's audio
// buffers carry it, 8000 samples per second of 8-bit G.711 mu-law, each
// sample byte followed by a padding byte.
#ifndef SDVR_SIM_LIVE_LIVE_AUDIO_H
#define SDVR_SIM_LIVE_LIVE_AUDIO_H

#include <cstdint>
#include <vector>

namespace sdvr_sim {

inline constexpr uint32_t kAudioSampleRate = 8000;
// One buffer every 100 ms: 800 samples, 1600 bytes.
inline constexpr uint32_t kAudioSamplesPerBuffer = 800;

// G.711 mu-law code of a 16-bit linear sample.
uint8_t MuLawEncode(int16_t sample);
// The linear value of a mu-law code (for tests).
int16_t MuLawDecode(uint8_t code);

// The frequency of the camera's tone: 400 Hz for camera 0, 100 Hz more per
// camera, round again after 16.
uint32_t ToneHertz(uint32_t camera);

// One second of the camera's tone (a whole number of periods, so that it
// repeats without a click) as buffer bytes: 2 x 8000, code then padding 0.
std::vector<uint8_t> ToneLoop(uint32_t camera);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_AUDIO_H
