// device_description.h - the Device element of the module description:
// what a board has and how it is set up now.
#ifndef CORVANE_BOARD_DEVICE_DESCRIPTION_H
#define CORVANE_BOARD_DEVICE_DESCRIPTION_H

#include <memory>

#include "board/corvane_board.h"
class TiXmlElement;

// A new <Device Number Standard Name Serial Temperature Fan Firmware> with,
// in this order:
//   Trigger  the alarm inputs, then the alarm outputs;
//   Codec    MinStandard/MaxStandard, Framerate, the board's Resolution and
//            the further sizes (resolutions.h), one Encoder per 16 inputs
//            holding each input's AudioChannel (inputs with a microphone)
//            and Channel;
//   Audio    the audio inputs of the inputs with a microphone;
//   Video    every video input, then every spot-monitor Output with its
//            index in Outputs as Number.
// The caller owns the element. Inputs without a motion mask are given the
// default one (input_description.h). Nothing is logged.
// REQUIRES: the board's BoardLock held by the caller (inputs and outputs
// are read and one field may be written); no input's Lock held.
std::unique_ptr<TiXmlElement> DescribeDevice(CCorvaneBoard& board) REQUIRES(board.BoardLock);

#endif  // CORVANE_BOARD_DEVICE_DESCRIPTION_H
