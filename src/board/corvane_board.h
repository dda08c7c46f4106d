// corvane_board.h - CCorvaneBoard, one capture board of the SDK.
//
// The constructor is the board's whole bring-up: it picks the video
// standard, connects the board, sets its clock, reads its configuration,
// attributes and firmware version, and creates its inputs, spot-monitor
// outputs, alarm inputs and alarm outputs. It never fails as a whole: every
// failing step is logged and the board keeps what it has; Connected tells
// whether the connection succeeded. The destructor stops the encoders and
// overlays, deletes the children and disconnects the board.
//
// Thread rules
//   Construction and destruction run on the core thread inside Open and
//   Close, while the board is not reachable through BoardList.
//   Afterwards a board is reached only through module/board_access.h, which keeps
//   it alive while it is used. The constructor is the only writer of the
//   fields below except DeviceNumber, Running, TemperatureThreshold,
//   SensorBits, WatchdogArmed (written later by core and SDK threads, hence
//   atomic) and the contents of the lists.
//
//   BoardLock serialises what the core's threads do to one board: the
//   service pass, device commands, configuration and description. Whoever
//   reads or changes the lists' objects (holds, panes, tours, overlay
//   state, input configuration) holds it.
//
//   Lock order (base/lock_order.h): the BoardList lock, then BoardLock,
//   then an input's Lock (CCorvaneInput::Lock). Never take BoardLock while holding an input's
//   Lock, and never take the BoardList lock while holding BoardLock. SDK
//   callback threads do not take BoardLock: what they share with the core
//   threads is guarded by the input locks and the atomics.
#ifndef CORVANE_BOARD_CORVANE_BOARD_H
#define CORVANE_BOARD_CORVANE_BOARD_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/lock_order.h"
#include "board/corvane_relay.h"
#include "board/corvane_sensor.h"
#include "channel/corvane_input.h"
#include "output/corvane_output.h"
#include "port/mutex.h"
#include "ptypes.h"
#include "sdvr_sdk.h"

class TiXmlElement;

// Tag of the test-only constructor below.
struct BareBoardForTests {
    explicit BareBoardForTests() = default;
};

class CCorvaneBoard {
public:
    // Called by Open for each board that passed its checks, in board-index
    // order. name and firmwareFile are the board's "Name" and "File"
    // options (the file only decides the standard fallback); pci is the
    // record Open read; boardConfigEntry is the board's Device element of
    // the configuration file or null, read only during the call. Adds this
    // board's counts to the module-wide numbering bases.
    CCorvaneBoard(std::uint8_t boardIndex, bool watchdogEnabled, bool d1Enabled, bool mpeg4Enabled,
                  std::string name, std::string firmwareFile, const PciAttributes& pci,
                  const TiXmlElement* boardConfigEntry);

    // Test-only: a board with an index and a serial and nothing else, built
    // and destroyed without a single SDK call, for tests of the module frame
    // (registry, routing) that need boards but no SDK.
    CCorvaneBoard(BareBoardForTests, std::uint8_t boardIndex, std::string serial);

    // Teardown: SetRunning(false); stop every output's overlays; delete the
    // alarm inputs, alarm outputs, inputs and outputs, in this order; then
    // sdvr_board_disconnect, whether or not the board was connected.
    ~CCorvaneBoard();

    CCorvaneBoard(const CCorvaneBoard&) = delete;
    CCorvaneBoard& operator=(const CCorvaneBoard&) = delete;

    // When on and the board has alarm inputs: if the SDK reports none of
    // them switched on, switches all of them on (a set already switched on
    // is left as it is). Then every input's encoder is switched (on: to the
    // input's VideoEnabled; off: off), in list order, and Running = on.
    // Turning off never switches alarm inputs off. SDK refusals are logged.
    // REQUIRES: BoardLock held by the caller, or the board not reachable
    // (construction, teardown); no input's Lock held.
    void SetRunning(bool on) REQUIRES(BoardLock);

    // Hands the threshold to the SDK's temperature watch; on success stores
    // it in TemperatureThreshold (logged when it changed). On failure logs
    // and keeps the old value.
    void SetTemperatureThreshold(std::uint8_t degrees);

    // Sets the board's SDK watchdog when WatchdogEnabled (arming state 2
    // until the SDK accepted one, then refresh state 3; state 0 when off),
    // then always runs BoardService with pt::now(true). Called by Write for
    // every board on the core's watchdog message, with on = true. Takes
    // BoardLock for the whole kick: REQUIRES the caller holds the BoardList
    // lock shared and not BoardLock.
    void KickWatchdog(bool on) REQUIRES_SHARED(BoardListLock) EXCLUDES(BoardLock);

    // The periodic board service for the UTC time nowUtc, in this order:
    // the board clock is set when it differs from nowUtc by a second or
    // more; every relay's expired holds are pruned and a relay whose level
    // ((Holds not empty) xor NormallyLow) differs from State is driven, and
    // the relays driven or tried are reported in one Trigger event (none
    // when nothing changed); then every output's page is composed, laid out
    // on its port (frozen around it when it can show more than one pane)
    // and given its captions. SDK failures are logged and the pass goes on;
    // State, the panes and the captions change only on SDK success, so a
    // failed step is tried again on the next pass.
    // REQUIRES: BoardLock held (KickWatchdog is its only caller).
    void BoardService(pt::datetime nowUtc) REQUIRES(BoardLock);

    // Freezes (value 1) or releases (value 0) spot-monitor port `port`
    // (1-based on the board). A refusal is logged; nothing is kept.
    void FreezeOutput(std::uint8_t port, std::uint32_t value);

    // A new <Watchdog Source=Name Enabled=0|1 Timeout=10/> element for the
    // module description; the caller owns it. Reads only fields the
    // constructor fixed, so no lock is needed.
    std::unique_ptr<TiXmlElement> DescribeWatchdog() const;

    // The SDK's sensor bit map for this board (SensorCallback, or the
    // configuration re-sending SensorBits): posts one Trigger report with
    // every alarm input's state, then stores the raw map in SensorBits.
    void OnSensors(std::uint32_t sensorMap);

    // One SDK signal record for this board (SignalsCallback): logs errors,
    // watchdog expiry and PCI congestion; temperature signals are also
    // posted as Device events (Temperature, Fan). Null records and unknown
    // types are ignored. Changes no state; takes no board or input lock.
    void OnSignal(sdvr_signal_info_t* signalInfo);

    // 1..255 once the registry gave the board a number, 0 before.
    std::atomic<std::uint32_t> DeviceNumber{0};
    // The SDK board index: first argument of every board-level SDK call.
    std::uint8_t BoardIndex;
    bool D1Enabled = false;        // the D1 standards may be chosen
    bool WatchdogEnabled = false;  // the board's SDK watchdog is used
    bool Mpeg4Enabled = false;     // handed to every input
    bool HasFan = false;           // PCI board type 0x5851: fan-cooled board
    std::string Name;              // the board's "Name" option
    // The serial text of the PCI attribute record; identifies the board
    // across restarts.
    std::string Serial;
    bool IsPal = false;                // the PAL member of the standard pair was taken
    bool Connected = false;            // sdvr_board_connect_ex accepted
    std::atomic<bool> Running{false};  // last value given to SetRunning
    bool InvertSensors = false;        // "invert_sensors" of the configuration entry
    // The threshold last accepted by the SDK, degrees Celsius; 0 before.
    std::atomic<std::uint8_t> TemperatureThreshold{0};
    std::string Resolution;  // "D1", "4CIF", ... of the chosen standard, or empty
    std::string Firmware;    // "major.minor.revision.build", empty when unreadable
    // Of the standard in the board configuration; 0 when it was unreadable.
    std::uint32_t FrameRate = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t MicrophoneCount = 0;            // audio inputs, after the configuration cap
    std::atomic<std::uint32_t> SensorBits{0};     // last raw sensor map from the SDK
    std::atomic<std::uint32_t> WatchdogArmed{0};  // last watchdog on/off the SDK accepted

    // See the thread rules at the top of this file. Taken after the
    // BoardList lock, before any input's locks (base/lock_order.h).
    mutable Mutex BoardLock ACQUIRED_AFTER(BoardListLock);

    // Sensors and Inputs are fixed once the board is constructed: the SDK's
    // threads read them without BoardLock (the objects guard what those
    // threads share). The alarm outputs and spot-monitor outputs are the
    // core threads' alone, reached only under BoardLock.
    pt::tobjlist<CCorvaneSensor> Sensors{true};  // index = alarm input on the board
    pt::tobjlist<CCorvaneRelay> Relays GUARDED_BY(BoardLock){true};  // index = alarm output
    pt::tobjlist<CCorvaneInput> Inputs{true};                        // index = camera on the board
    // Ports whose attributes could be read.
    pt::tobjlist<CCorvaneOutput> Outputs GUARDED_BY(BoardLock){true};

private:
    // The counts of the board configuration record, after the caps of the
    // board's configuration entry (which may lower a count, never raise it).
    struct Counts {
        std::uint32_t Microphones = 0;
        std::uint32_t Cameras = 0;
        std::uint32_t Sensors = 0;
        std::uint32_t Relays = 0;
        std::uint32_t Smos = 0;
        std::uint32_t RelayMask = 0;  // "relay_mask": which alarm outputs are relays
        bool HasSmo = false;          // the board has spot-monitor outputs at all
    };

    // The steps of the constructor, in the order it runs them. Each logs its
    // own SDK refusal and leaves the board with what it has. They run only
    // while no other thread can reach the board, hence the lock the
    // compiler asks for where a step fills the outputs or relays is not
    // taken: a constructor is not checked.
    //
    // Picks the video standard and connects; sets Connected, IsPal, Resolution.
    void ConnectBoard(const std::string& firmwareFile);
    // Sets the board clock to the time now (Unix seconds, UTC).
    void SetBoardClock();
    // Reads the board configuration (FrameRate, Width, Height) and the
    // entry's caps and "invert_sensors"; sets MicrophoneCount. Nothing when
    // the SDK refuses the read: the board then gets no children.
    std::optional<Counts> ReadCounts(const TiXmlElement* entry);
    // The board's attribute level; 0 when unreadable.
    std::int32_t ReadAttributeLevel();
    // The firmware version (also as the Firmware text); zero when unreadable.
    FirmwareVersionEx ReadFirmwareVersion();
    void CreateInputs(std::uint32_t cameraCount, std::int32_t attributeLevel,
                      std::uint32_t firmwareLevel, const TiXmlElement* entry);
    // Only for a board with spot-monitor outputs: one output per port whose
    // attributes could be read.
    void CreateOutputs(std::uint32_t count, std::uint32_t cameraCount,
                       const FirmwareVersionEx& version) REQUIRES(BoardLock);
    void CreateAlarmIo(const Counts& counts) REQUIRES(BoardLock);
    // Adds this board's counts to the module-wide numbering bases.
    static void AddToNumberingBases(const Counts& counts);

    // False only for the test-only bare board: its teardown makes no SDK
    // call.
    bool SdkOwned_ = true;
};

#endif  // CORVANE_BOARD_CORVANE_BOARD_H
