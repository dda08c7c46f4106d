/*
 * Checks the path from a description in XML to the device table: ReadDeviceRows turns the text
 * into one row for each device, and DeviceTableLines lays those rows out as text. The exact
 * strings are compared, because column widths and alignment are part of the result. Text without
 * devices, or that does not parse, must still give a line to print.
 */
#include "events/device_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::host {
namespace {

// Device 5 has no Codec, no Audio and a Video without attributes; that is the shape expected to be
// read as a stored configuration. Device 1 has them all and gets counts.
constexpr const char* Description =
    "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\"/><Devices ID=\"2555904\">"
    "<Device Number=\"1\" Serial=\"CVS-0001-A\" Name=\"Lobby\"><Trigger/>"
    "<Codec><Encoder Number=\"0\"/><Encoder Number=\"1\"/></Codec>"
    "<Audio Inputs=\"4\"/><Video Inputs=\"20\" Outputs=\"2\"/></Device>"
    "<Device Number=\"5\" Serial=\"OLD-5\"><Video/></Device>"
    "</Devices></Qvor>";

TEST(DeviceTable, RowsFollowTheDescription) {
    const std::vector<DeviceRow> rows = ReadDeviceRows(Description);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Number, "1");
    EXPECT_EQ(rows[0].Serial, "CVS-0001-A");
    EXPECT_EQ(rows[0].Name, "Lobby");
    // Cameras and spot monitors come from the Inputs and Outputs of Video, and microphones from
    // the Inputs of Audio. Encoders have no such attribute: the Encoder elements are counted, here
    // two.
    EXPECT_EQ(rows[0].Cameras, 20);
    EXPECT_EQ(rows[0].Microphones, 4);
    EXPECT_EQ(rows[0].Encoders, 2);
    EXPECT_EQ(rows[0].SpotMonitors, 2);
    EXPECT_FALSE(rows[0].Stored);
    EXPECT_EQ(rows[1].Number, "5");
    EXPECT_TRUE(rows[1].Stored);

    const std::vector<std::string> lines = DeviceTableLines(rows);
    // The title, the column heads and one line for each of the two rows.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "devices:");
    EXPECT_EQ(lines[1],
              "  device  serial      cameras  microphones  encoders  spot monitors  name");
    EXPECT_EQ(lines[2],
              "       1  CVS-0001-A       20            4         2              2  Lobby");
    // A stored row shows a remark in place of its counts, so absent hardware is not mistaken for a
    // board with zero cameras.
    EXPECT_EQ(lines[3], "       5  OLD-5       (stored configuration, board absent)");
}

TEST(DeviceTable, TheNameColumnStandsOnlyWhenADeviceHasAName) {
    // The module's own description leaves every name empty; a core that
    // named one board gets "-" for the others.
    const struct {
        const char* FirstName;
        const char* Header;
        const char* FirstRow;
        const char* SecondRow;
    } cases[] = {
        {"", "  device  serial      cameras  microphones  encoders  spot monitors",
         "       1  CVS-0001-A        8            8         1              2",
         "       2  CVS-0002-B        4            4         1              1"},
        {"Lobby", "  device  serial      cameras  microphones  encoders  spot monitors  name",
         "       1  CVS-0001-A        8            8         1              2  Lobby",
         "       2  CVS-0002-B        4            4         1              1  -"},
    };
    // Only the first device's name changes between the two runs. With it empty the whole column
    // goes, heading included; with it set, the second row needs a dash to fill its place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FirstName);
        const std::string description =
            std::string(
                "<?xml ?><Qvor Delta=\"0\"><Devices ID=\"2555904\">"
                "<Device Number=\"1\" Serial=\"CVS-0001-A\" Name=\"") +
            c.FirstName +
            "\"><Codec><Encoder Number=\"0\"/></Codec><Audio Inputs=\"8\"/>"
            "<Video Inputs=\"8\" Outputs=\"2\"/></Device>"
            "<Device Number=\"2\" Serial=\"CVS-0002-B\" Name=\"\"><Codec><Encoder "
            "Number=\"0\"/></Codec><Audio Inputs=\"4\"/><Video Inputs=\"4\" Outputs=\"1\"/>"
            "</Device></Devices></Qvor>";
        const std::vector<std::string> lines = DeviceTableLines(ReadDeviceRows(description));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], c.Header);
        EXPECT_EQ(lines[2], c.FirstRow);
        EXPECT_EQ(lines[3], c.SecondRow);
    }
}

TEST(DeviceTable, NothingToShowIsSaid) {
    // Nothing at all, a tag cut short and a root without devices are treated alike: no rows and no
    // error.
    for (const char* text : {"", "<Qvor", "<Qvor Delta=\"0\"/>"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ReadDeviceRows(text).empty());
        EXPECT_EQ(DeviceTableLines(ReadDeviceRows(text)),
                  std::vector<std::string>{"devices: none described"});
    }
}

}  // namespace
}  // namespace corvane::host
