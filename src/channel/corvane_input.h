// corvane_input.h - CCorvaneInput, one camera of a board.
//
// The object pairs the camera's video input with the audio input of the
// same index and with the one SDK encoder channel that carries both. The
// board keeps its inputs in its owning list Inputs; the list index is the
// camera number on the board and the SDK channel number of the encoder
// channel. Other parts of the module read and write the fields directly;
// the operations on an input are free functions (encoder_channel.h, the
// pane operations in channel/grid_cells.h, ...).
//
// Thread rules
//   Core threads (Open, Write, IOCTL) configure, describe and command the
//   input; they are serialised per board by the board's own lock. The SDK's
//   stream thread delivers the input's frames at the same time. Lock, the
//   per-input mutex below (a LeanMutex: every frame takes it once), is what
//   the two sides share:
//     - the stream thread holds it while it reads or changes those fields;
//     - a core thread holds it while it changes a field the stream thread
//       uses: ChannelHandle, RecordHolds, MotionSince, MotionActive,
//       MotionThreshold, BeginThreshold, EndThreshold, LossReported,
//       MotionReported, ReferenceTime and ReferenceStamp.
//   Fields the stream thread never touches (names, element copies,
//   GridCells, JpegMode, AudioEnabled, VideoEnabled, EncMode, MotionMask)
//   belong to the core threads alone and need only the board lock.
//   ChannelHandle is atomic so that a core thread may read it without Lock
//   (for an SDK call); it is only ever stored with Lock held.
//
//   DeliveryLock is the stream thread's own and guards the four stream
//   buffers: it is held for the whole delivery of every buffer that reads or
//   writes them (stream headers and key frames), so that one input's headers
//   and key frames go through one at a time even when the SDK has several
//   stream threads, and the key frame assembled in FrameAssembly stays put
//   until the core's callback returned. Dependent frames, pictures and
//   audio do not touch the stream buffers and do not take it. No core
//   thread takes it.
//
//   Lock order (base/lock_order.h): the BoardList lock, then the board's
//   lock, then Lock; on the stream thread DeliveryLock, then Lock
//   (its board kept alive by a stream pass, module/stream_gate.h). The compiler checks the fields marked
//   GUARDED_BY below and the order of the locks it can name; the board's
//   lock lives in another object, so the fields that need only it are
//   listed here and not marked. Lock
//   is never held across an SDK call that may wait for the SDK's threads
//   (sdvr_destroy_chan, sdvr_create_chan), nor while LogMessage or the
//   core's callback runs: every thread takes only the field updates under
//   it, so that no core thread ever waits for the core's callback.
#ifndef CORVANE_CHANNEL_CORVANE_INPUT_H
#define CORVANE_CHANNEL_CORVANE_INPUT_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/lock_order.h"
#include "channel/refused_buffers.h"
#include "channel/smo_grid_cell.h"
#include "port/mutex.h"
#include "ptypes.h"

class TiXmlElement;

class CCorvaneInput {
public:
    // Called by the board constructor, once per camera, in camera order.
    //   boardIndex      SDK board index
    //   cameraIndex     camera number on the board, from 0 (= channel number)
    //   microphoneBase  microphones of the boards constructed before
    //   cameraBase      cameras of the boards constructed before
    //   longAudioBuffer true when the board's AttributeLevel is at most 63
    //   firmwareLevel   0 to 3, selects the H.264 quality scale
    //   mpeg4Enabled    the board's MPEG4 option
    //   boardConfigEntry the board's Device element of /etc/corvane.conf, or
    //                   null; read only during the call ("enc_mode",
    //                   "frame_rate", "res_decimation")
    // Creates the encoder channel (encoder off, motion detection on). A
    // failed creation is logged and leaves ChannelHandle 0; the input is
    // usable (described, configured) either way.
    CCorvaneInput(std::uint8_t boardIndex, std::uint8_t cameraIndex, std::uint32_t microphoneBase,
                  std::uint32_t cameraBase, bool longAudioBuffer, std::uint32_t firmwareLevel,
                  bool mpeg4Enabled, const TiXmlElement* boardConfigEntry);
    // Destroys the channel (motion detection and encoder off, the input's
    // panes taken off the spot monitors, SDK channel destroyed), then frees
    // the element copies, buffers and maps.
    ~CCorvaneInput();

    CCorvaneInput(const CCorvaneInput&) = delete;
    CCorvaneInput& operator=(const CCorvaneInput&) = delete;

    // Where the channel belongs: the SDK board index and the camera number
    // (= SDK channel number). Used to create the channel again after a failed
    // creation left no handle to ask the SDK with.
    const std::uint8_t BoardIndex;
    const std::uint8_t CameraIndex;

    bool LongAudioBuffer;         // audio description: 1280 samples when true, else 1072
    bool Mpeg4Enabled;            // non-JPEG kind is MPEG-4 when true, else H.264
    std::uint32_t FirmwareLevel;  // 0 to 3: the quality scale of H.264 channels
    std::uint8_t EncMode = 0;     // "enc_mode" of the board entry at first creation

    std::string AudioName;   // "Audio N"
    std::string Name;        // "Input N"; also the name in this input's log lines
    std::string MotionMask;  // mask text last applied to the channel; empty at first

    std::unique_ptr<TiXmlElement> MaskElement;           // privacy Mask element
    std::unique_ptr<TiXmlElement> OsdElement;            // OSD element, or none
    std::unique_ptr<TiXmlElement> DigPtzElement;         // DigPTZ element
    std::unique_ptr<TiXmlElement> AudioScheduleElement;  // audio Schedule element, or none
    std::unique_ptr<TiXmlElement> ScheduleElement;       // video Schedule element

    // The per-input lock; see the thread rules at the top of this file.
    mutable LeanMutex Lock ACQUIRED_AFTER(BoardListLock);
    // The stream delivery's own lock; see the thread rules.
    Mutex DeliveryLock ACQUIRED_AFTER(BoardListLock) ACQUIRED_BEFORE(Lock);

    // Last frame confirming the motion state.
    pt::datetime MotionSince GUARDED_BY(Lock) = pt::invalid_datetime;
    // Arrival of the last video buffer.
    pt::datetime MotionLastFrame GUARDED_BY(Lock) = pt::invalid_datetime;
    std::uint32_t MotionActive GUARDED_BY(Lock) = 0;     // debounced motion state, 0 or 1
    std::int32_t BeginThreshold GUARDED_BY(Lock) = 250;  // ms of motion before it counts
    std::int32_t EndThreshold GUARDED_BY(Lock) = 500;    // ms of stillness before it ends
    std::int32_t PreMotion = 1000;                       // stored and reported only
    std::int32_t PostMotion = 1000;                      // stored and reported only
    // Per-frame motion value above which a frame counts as motion; also the
    // SDK's detection threshold.
    std::uint8_t MotionThreshold GUARDED_BY(Lock) = 4;

    // Action identifier -> end of the record hold; an invalid datetime
    // lasts until replaced.
    std::map<std::int32_t, pt::datetime> RecordHolds GUARDED_BY(Lock);

    // Video-loss bit last reported; 0xFF before the first.
    std::uint8_t LossReported GUARDED_BY(Lock) = 0xFF;
    // Motion state last reported; 0xFF before the first.
    std::uint8_t MotionReported GUARDED_BY(Lock) = 0xFF;

    bool JpegMode = false;      // the channel encodes JPEG pictures
    bool AudioEnabled = false;  // the channel carries the audio input
    bool VideoEnabled = true;   // "Enabled": the encoder is switched on only when true

    // The SDK channel handle; 0 while no channel exists. Stored with Lock
    // held; readable without it.
    std::atomic<std::uint32_t> ChannelHandle{0};

    // Spot-monitor port -> the pane last set for this input on that port.
    std::map<std::uint8_t, SmoGridCell> GridCells;

    // Stream delivery buffers (guarded by DeliveryLock): the last payloads of
    // frame types 8, 9 and 15, and the buffer in which a key frame is joined
    // to them.
    pt::tpodlist<std::uint8_t> HeaderA GUARDED_BY(DeliveryLock);
    pt::tpodlist<std::uint8_t> HeaderB GUARDED_BY(DeliveryLock);
    pt::tpodlist<std::uint8_t> FrameAssembly GUARDED_BY(DeliveryLock);
    pt::tpodlist<std::uint8_t> HeaderC GUARDED_BY(DeliveryLock);

    // Arrival time of the last timed key frame, and its SDK timestamp.
    pt::datetime ReferenceTime GUARDED_BY(Lock) = 0;
    std::uint64_t ReferenceStamp GUARDED_BY(Lock) = 0;

    // Stream buffers whose release the SDK refused, offered again on the
    // next frame, on every service pass and at destruction (its own lock, a
    // leaf; see channel/refused_buffers.h). Last, so that the fields every
    // frame reads keep their places.
    RefusedBuffers Refused;
};

#endif  // CORVANE_CHANNEL_CORVANE_INPUT_H
