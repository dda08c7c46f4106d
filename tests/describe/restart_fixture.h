// restart_fixture.h - whole Load/Open/Close/Unload cycles of the module
// over one working folder of the test's own, so that the "CorvanePI.xml"
// one cycle writes is what the next cycle reads.
//
// The boards come from a scenario of the simulated SDK, loaded before each
// cycle (so a test can remove, add or swap boards between cycles); no
// configuration file (CORVANE_CONFIG_FILE points at a file that does not
// exist). Every XML event of a cycle is also checked by the strict parser.
#ifndef CORVANE_TESTS_DESCRIBE_RESTART_FIXTURE_H
#define CORVANE_TESTS_DESCRIBE_RESTART_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_calls.h"
#include "describe_fixture.h"
#include "module/exports.h"
#include "module/module_config.h"
#include "scratch_cwd.h"
#include "strict_xml.h"

namespace corvane_test {

// One Device element as "Number Serial", or "Number Serial stored" for one
// without a Codec (a stored element of an absent board).
inline std::vector<std::string> DeviceList(const TiXmlElement* root) {
    std::vector<std::string> list;
    if (root == nullptr) return list;
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    if (devices == nullptr) return list;
    for (const TiXmlElement* d : Children(*devices, "Device")) {
        std::string entry = Attr(*d, "Number") + " " + Attr(*d, "Serial");
        if (d->FirstChildElement("Codec") == nullptr) entry += " stored";
        list.push_back(entry);
    }
    return list;
}

class RestartTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        cwd_ = std::make_unique<ScratchWorkingDir>();
        ::setenv(ConfigFileEnvironment, (cwd_->path() / "no-such.conf").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(ConfigFileEnvironment);
        cwd_.reset();
        SimBoardTest::TearDown();
    }

    // The boards of the next cycle, board index = position, one camera,
    // microphone, alarm input and relay each.
    static void Boards(const std::vector<std::string>& serials) {
        std::string text = "<SdvrSimulator>";
        for (const std::string& serial : serials)
            text += "<Board serial=\"" + serial +
                    "\" num_cameras=\"1\" num_microphones=\"1\" num_sensors=\"1\" "
                    "num_relays=\"1\" num_smos=\"1\"/>";
        text += "</SdvrSimulator>";
        ASSERT_EQ(sdvr_sim_load_scenario_text(text.c_str()), SDVR_ERR_NONE);
    }

    // Load, Open, whileOpen, Close, Unload; afterwards events() holds what
    // the core received in this cycle.
    void Cycle(const std::function<void()>& whileOpen = {}) {
        recorder.Clear();
        ASSERT_TRUE(LoadAsCore());
        EXPECT_EQ(Open(), 0);
        if (whileOpen) whileOpen();
        EXPECT_EQ(Close(), 0);
        EXPECT_EQ(Unload(), 0);
        events_ = recorder.Events();
        ResetModuleState();
        for (const RecordedEvent& e : events_) {
            if (e.IsXml()) {
                EXPECT_TRUE(IsStrictXml(e.text)) << e.text;
            }
        }
    }

    // The module descriptions the last cycle posted, parsed.
    std::vector<std::unique_ptr<TiXmlDocument>> Descriptions() const {
        std::vector<std::unique_ptr<TiXmlDocument>> docs;
        for (const RecordedEvent& e : events_) {
            if (e.record.Kind != KindModuleDescription) continue;
            docs.push_back(std::make_unique<TiXmlDocument>());
            docs.back()->Parse(e.text.c_str());
            EXPECT_NE(docs.back()->RootElement(), nullptr) << e.text;
        }
        return docs;
    }
    // The devices of the last cycle's (only) description.
    std::vector<std::string> DescribedDevices() const {
        const auto docs = Descriptions();
        EXPECT_EQ(docs.size(), 1u);
        return docs.empty() ? std::vector<std::string>{} : DeviceList(docs.back()->RootElement());
    }
    // The devices "CorvanePI.xml" holds now.
    std::vector<std::string> SavedDevices() const {
        TiXmlDocument file;
        EXPECT_TRUE(file.LoadFile((cwd_->path() / "CorvanePI.xml").string()));
        return DeviceList(file.RootElement());
    }
    // The log texts of the last cycle at level.
    std::vector<std::string> Logged(int level) const {
        std::vector<std::string> texts;
        for (const RecordedEvent& e : events_) {
            if (e.record.Kind != KindLogMessage) continue;
            TiXmlDocument doc;
            doc.Parse(e.text.c_str());
            int l = -1;
            if (const TiXmlElement* root = doc.RootElement()) {
                root->QueryIntAttribute("level", &l);
                if (l == level && root->GetText() != nullptr) texts.push_back(root->GetText());
            }
        }
        return texts;
    }
    const std::vector<RecordedEvent>& events() const { return events_; }
    const std::filesystem::path& dir() const { return cwd_->path(); }

private:
    std::unique_ptr<ScratchWorkingDir> cwd_;
    std::vector<RecordedEvent> events_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_DESCRIBE_RESTART_FIXTURE_H
