// scratch_dir.h - a fresh folder per test case.
//
// ctest runs the cases of one test program in parallel in one working
// folder, so every case that touches files works in a folder named after
// itself, emptied at the start.
#ifndef CORVANE_TESTS_XML_SCRATCH_DIR_H
#define CORVANE_TESTS_XML_SCRATCH_DIR_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

inline std::filesystem::path MakeScratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::current_path() / "scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

#endif  // CORVANE_TESTS_XML_SCRATCH_DIR_H
