// encoder_channel.h - an input's SDK encoder channel: creation,
// re-creation, destruction and the encoder settings of the core.
//
// The channel's kind follows from two flags of the input: JPEG when
// JpegMode; otherwise MPEG-4 when Mpeg4Enabled, else H.264. A change of JPEG
// mode or of audio destroys the channel and creates a new one (new handle,
// same channel number), carrying frame rate, decimation, quality and motion
// threshold across.
//
// Every SDK failure is logged (level 75 unless stated) and the operation
// goes on with its next step; nothing is retried. A field of the input
// changes only after the SDK accepted the change.
//
// Thread rules: core threads only, with the board's lock held (the input's
// Lock must NOT be held by the caller: these functions take it for the
// fields the stream thread shares, and log without it).
#ifndef CORVANE_CHANNEL_ENCODER_CHANNEL_H
#define CORVANE_CHANNEL_ENCODER_CHANNEL_H

#include <cstdint>

class CCorvaneInput;
class TiXmlElement;

// Creates the input's channel, destroying an existing one first.
// When a channel exists its frame rate, decimation, quality and motion
// threshold are read and carried to the new one. Otherwise entry (may be
// null) gives "enc_mode", "frame_rate" and "res_decimation". The encoder is
// left off; motion detection is switched on with MotionThreshold.
// On a failed sdvr_create_chan: logged, JpegMode and AudioEnabled unchanged,
// ChannelHandle 0.
void CreateChannel(CCorvaneInput& input, std::uint8_t boardIndex, std::uint8_t channelNumber,
                   bool jpeg, bool audio, const TiXmlElement* entry);

// Motion detection off, encoder off, every pane of the input taken off the
// spot monitors, SDK channel destroyed; MotionSince invalid, MotionActive 0.
// ChannelHandle is left to the caller.
void DestroyChannel(CCorvaneInput& input);

// Applies an Encoder > Channel element ("Enabled", "Standard", "Framerate",
// "Width"/"Height", "Quality", "Sensitivity", "Mask"). width and height are
// the board's picture size. Returns true when the element carried "Enabled"
// or "Width", or when its "Standard" re-created the channel: the caller then
// stops the board's encoders.
bool ApplyChannel(CCorvaneInput& input, const TiXmlElement& channel, std::uint32_t width,
                  std::uint32_t height);

// Applies an Encoder > AudioChannel element: an integer "Enabled" that
// differs from AudioEnabled re-creates the channel with audio on or off.
void ApplyAudioChannel(CCorvaneInput& input, const TiXmlElement& audioChannel);

// The SDK quality value of a core quality level (clamped to 0..10) on the
// input's quality scale.
std::uint32_t QualityToSdk(const CCorvaneInput& input, int level);

// The core quality level (0..10) of an SDK quality value: the highest level
// whose SDK value is not above value.
int QualityFromSdk(const CCorvaneInput& input, std::uint8_t value);

#endif  // CORVANE_CHANNEL_ENCODER_CHANNEL_H
