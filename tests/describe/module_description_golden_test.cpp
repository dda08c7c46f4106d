// The whole module description of one small board, as the core receives it
// and as "CorvanePI.xml" holds it: element order, attribute order and
// values pinned as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "describe_fixture.h"
#include "module/board_access.h"
#include "module/registry.h"
#include "scratch_cwd.h"
#include "strict_xml.h"

namespace corvane_test {
namespace {

// One board: two cameras, one microphone, one alarm input, one relay, one
// spot monitor; 4CIF PAL, device 1. The module's version is the build's.
const std::string GoldenFile = R"(<?xml ?>
<Qvor Delta="0">
    <Watchdogs ID="2555904">
        <Watchdog Source="Lobby" Enabled="0" Timeout="10" />
    </Watchdogs>
    <Devices ID="2555904">
        <Device Number="1" Standard="PAL" Name="Lobby" Serial="CVS-0100" Temperature="85" Fan="0" Firmware="7.14.0.5">
            <Trigger Inputs="1" Outputs="1">
                <Input Name="Input 1" NormallyClosed="0" Number="0" />
                <Output Relay="0" Name="Output 1" NormallyLow="0" Number="0" />
            </Trigger>
            <Codec MinStandard="0" MaxStandard="5">
                <Framerate Min="1" Max="25" />
                <Resolution Name="4CIF" Width="704" Height="576" />
                <Resolution Name="2CIF" Width="704" Height="288" />
                <Resolution Name="CIF" Width="352" Height="288" />
                <Resolution Name="QCIF" Width="176" Height="144" />
                <Encoder Number="0" Running="0">
                    <AudioChannel Number="0" Enabled="0" Standard="0" SampleRate="8000" BufSizeSamples="1072" ID="2556176" />
                    <Channel Number="0" Enabled="1" Standard="5" Framerate="25" Width="704" Height="576" Quality="8" Sensitivity="6" Mask="________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________" MaskWidth="16" MaskHeight="16" MaskPitch="6" ID="2556160" />
                    <Channel Number="1" Enabled="1" Standard="5" Framerate="25" Width="704" Height="576" Quality="8" Sensitivity="6" Mask="________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________" MaskWidth="16" MaskHeight="16" MaskPitch="6" ID="2556161" />
                </Encoder>
            </Codec>
            <Audio Inputs="1">
                <Input Number="0" Name="Audio 1" />
            </Audio>
            <Video Inputs="2" Outputs="1">
                <Input Name="Input 1" Number="0" Hue="51" Saturation="51" Brightness="51" Contrast="51" Sharpness="53">
                    <Mask Left="0" Top="0" Width="0" Height="0" />
                    <DigPTZ>
                        <Presets MaxPresets="16" />
                    </DigPTZ>
                    <Schedule>
                        <Entry FirstHour="0" LastHour="167" Record="1" />
                    </Schedule>
                    <Motion BeginThreshold="250" EndThreshold="500" PreMotion="1000" PostMotion="1000" />
                </Input>
                <Input Name="Input 2" Number="1" Hue="51" Saturation="51" Brightness="51" Contrast="51" Sharpness="53">
                    <Mask Left="0" Top="0" Width="0" Height="0" />
                    <DigPTZ>
                        <Presets MaxPresets="16" />
                    </DigPTZ>
                    <Schedule>
                        <Entry FirstHour="0" LastHour="167" Record="1" />
                    </Schedule>
                    <Motion BeginThreshold="250" EndThreshold="500" PreMotion="1000" PostMotion="1000" />
                </Input>
                <Output Name="Video Output 1" MaxCount="4" Number="0">
                    <Tour Count="4" Dwell="5000">
                        <Input Number="0" />
                        <Input Number="1" />
                        <Input Number="2" />
                        <Input Number="3" />
                    </Tour>
                </Output>
            </Video>
        </Device>
    </Devices>
    <Modules>
        <Module Name="CorvanePI" ID="2555904" Version=")" +
                               std::string(ModuleVersion) + R"(">
            <Library Name="sdvr_sdk" Filename="sdvr_sdk_dll" Version="7.14.0.5" />
        </Module>
    </Modules>
</Qvor>
)";

// The same document on one line, as the stream print gives it to the core.
std::string OneLine(const std::string& file) {
    // Copies the text without line breaks and without the spaces that open a line. A line break
    // followed by four spaces and a Watchdogs tag leaves the tag directly behind the one before
    // it.
    std::string line;
    // True from a line break until the first character that is not a space. It starts false, which
    // suits the golden text, whose first line has no indentation.
    bool atLineStart = false;
    for (char c : file) {
        if (c == '\n') {
            atLineStart = true;
        } else if (atLineStart && c == ' ') {
            // The flag stays set here, so indentation of any depth is dropped. Only spaces count
            // as indentation; a tab would be copied and end the run.
            continue;
        } else {
            // From here to the end of the line spaces are kept, so those between attributes and
            // inside values such as "Video Output 1" survive.
            atLineStart = false;
            line += c;
        }
    }
    return line;
}

// Adds nothing to its base; it gives the golden test a suite name of its own, under which it can
// be run alone.
class ModuleDescriptionGoldenTest : public DescribeTest {};

TEST_F(ModuleDescriptionGoldenTest, OneSmallBoard) {
    // Declared before anything is published, so that CorvanePI.xml is written to and read from the
    // scratch directory.
    ScratchWorkingDir cwd;
    // Each count here shows up in the golden text, for example num_cameras="2" as two Channel
    // elements and two video inputs. Attributes left out take the simulator's defaults, and the
    // golden text pins those too.
    Start(
        "<Board serial=\"CVS-0100\" num_cameras=\"2\" num_microphones=\"1\" num_sensors=\"1\" "
        "num_relays=\"1\" num_smos=\"1\"/>");
    // The board is built by hand here, not through OneBoard, because StoreBoard takes ownership
    // through a unique_ptr. The constructor needs the PCI attributes, so they are read from the
    // simulated SDK first.
    PciAttributes pci{};
    ASSERT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
    auto board = std::make_unique<CCorvaneBoard>(0, false, false, false, "Lobby", "", pci, nullptr);
    // The number is given beforehand, so the golden text's Number="1" does not depend on how free
    // numbers are handed out.
    board->DeviceNumber = 1;
    // Both lists get their size before anything is stored, so that slot 0 exists when the board is
    // moved into it.
    ResizeBoardList(1);
    ResizeDeviceConfigList(DeviceConfigSlots);
    // After the move the local pointer is empty; the board belongs to the list and is reached
    // through BoardAt from here on.
    ASSERT_TRUE(StoreBoard(0, std::move(board)));
    // Drops what was recorded while setting up, so the count below covers the publishing alone.
    recorder.Clear();

    PublishModuleDescription();

    const auto posted = recorder.OfKind(KindModuleDescription);
    // Exactly one description may be posted. The assert also keeps posted[0] from being read when
    // there is none.
    ASSERT_EQ(posted.size(), 1u);
    // One golden text serves both outputs: flattened for the core, indented for the file. They
    // therefore cannot drift apart in content without one of the two comparisons failing. Both are
    // exact, so a changed default, a swapped attribute or a different indentation needs an edit to
    // GoldenFile.
    EXPECT_EQ(posted[0].text, OneLine(GoldenFile));
    EXPECT_EQ(ReadWholeFile(cwd.path() / "CorvanePI.xml"), GoldenFile);
    EXPECT_TRUE(IsStrictXml(posted[0].text));
    EXPECT_TRUE(IsStrictXml(ReadWholeFile(cwd.path() / "CorvanePI.xml")));
    // Described before it was started: the board runs afterwards.
    BoardListReadLock lock(WaitMode::UntilFree);
    // The golden text has Running="0", so finding the board running now pins the order of the two
    // steps. The read lock is held while the board is used through the list.
    EXPECT_TRUE(BoardAt(0)->Running.load());
}

}  // namespace
}  // namespace corvane_test
