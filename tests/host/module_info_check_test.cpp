/*
 * Tests CheckModuleInfo, which judges what a module's Load did to the information record passed to
 * it. PatternedModuleInfo supplies a record filled with known bytes, and WriteFields plays the
 * module by overwriting the five expected fields. The check then lists wrong fields and bytes
 * outside them that lost the pattern; an empty list means the record is sound. Its bool tells
 * whether Load accepted, and after a refusal the record must be untouched.
 */
#include "events/module_info_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace corvane::host {
namespace {

// What an accepting module writes, by literal offset.
void WriteFields(ModuleInfoBuffer& info) {
    // On a little-endian machine 0x270000 at offset 8 puts 0x27 at offset 10 and zeros around it,
    // and 0x2000010 at 32 puts 0x10 at 32 and 0x02 at 35.
    const std::uint64_t id = 0x270000, w32 = 0x2000010, w56 = 0x2000000;
    std::memcpy(info.data() + 8, &id, 8);
    std::memcpy(info.data() + 32, &w32, 8);
    std::memcpy(info.data() + 56, &w56, 8);
    info[96] = 1;
    info[99] = 1;
}

TEST(ModuleInfoCheck, PatternDiffersFromEveryWrittenByte) {
    const ModuleInfoBuffer pattern = PatternedModuleInfo();
    ModuleInfoBuffer written = pattern;
    WriteFields(written);
    // The offsets cover zero and non-zero bytes of the fields. Were a pattern byte equal to the
    // written one, a module that skipped it would go unnoticed.
    for (std::size_t i : {8u, 10u, 32u, 35u, 56u, 59u, 96u, 99u}) {
        EXPECT_NE(pattern[i], written[i]) << "offset " << i;
    }
}

TEST(ModuleInfoCheck, AcceptedWithTheFiveFieldsIsSound) {
    ModuleInfoBuffer info = PatternedModuleInfo();
    WriteFields(info);
    EXPECT_TRUE(CheckModuleInfo(info, true).empty());
}

TEST(ModuleInfoCheck, RefusedAndUntouchedIsSound) {
    EXPECT_TRUE(CheckModuleInfo(PatternedModuleInfo(), false).empty());
}

TEST(ModuleInfoCheck, AcceptedButNothingWrittenNamesEveryField) {
    const auto failures = CheckModuleInfo(PatternedModuleInfo(), true);
    // The size is asserted first because the lines below index the list, which follows the order
    // of the offsets.
    ASSERT_EQ(failures.size(), 5u);
    EXPECT_NE(failures[0].find("ModuleId"), std::string::npos);
    EXPECT_NE(failures[4].find("byte at 99"), std::string::npos);
}

TEST(ModuleInfoCheck, WrongValueOfOneField) {
    ModuleInfoBuffer info = PatternedModuleInfo();
    WriteFields(info);
    info[58] = 1;  // 0x2010000 at 56 instead of 0x2000000
    const auto failures = CheckModuleInfo(info, true);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("word at 56 is 0x2010000"), std::string::npos) << failures[0];
}

TEST(ModuleInfoCheck, BytesWrittenOutsideTheFieldsAreReportedAsRanges) {
    ModuleInfoBuffer info = PatternedModuleInfo();
    WriteFields(info);
    info[97] = 0;  // between the two bytes
    info[98] = 0;
    std::memset(info.data() + 100, 0, 28);  // past the last field: a larger record cleared
    const auto failures = CheckModuleInfo(info, true);
    // Neighbouring bytes are joined into one range, and the field at 99 separates the two: 97-98
    // before it, and the 28 bytes from 100 to 127 after it.
    ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(failures);
    EXPECT_NE(failures[0].find("bytes 97-98 changed"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("bytes 100-127 changed"), std::string::npos) << failures[1];
}

TEST(ModuleInfoCheck, RefusedButWrittenIsReported) {
    ModuleInfoBuffer info = PatternedModuleInfo();
    WriteFields(info);
    const auto failures = CheckModuleInfo(info, false);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures[0].find("although Load refused"), std::string::npos) << failures[0];
}

}  // namespace
}  // namespace corvane::host
