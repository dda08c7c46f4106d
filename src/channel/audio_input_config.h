// audio_input_config.h - the core's settings of an audio input.
#ifndef CORVANE_CHANNEL_AUDIO_INPUT_CONFIG_H
#define CORVANE_CHANNEL_AUDIO_INPUT_CONFIG_H

class CCorvaneInput;
class TiXmlElement;

// Applies an Audio > Input element: "Name" replaces AudioName; the first
// Schedule child replaces AudioScheduleElement (without one the stored
// schedule stays). The schedule is only kept and reported back, never read.
// Core threads, board lock held, input Lock not held.
void ApplyAudioInput(CCorvaneInput& input, const TiXmlElement& element);

#endif  // CORVANE_CHANNEL_AUDIO_INPUT_CONFIG_H
