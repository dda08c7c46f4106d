/*
 * Fills the buffer lent to Load with a known byte pattern and afterwards compares it with that
 * pattern and with a table of expected fields. The pattern depends on the offset alone, so the
 * check needs no copy of the buffer as it was. One table serves both passes: the first compares
 * the fields' values, the second looks for changed bytes outside them.
 */
#include "events/module_info_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corvane::host {
namespace {

namespace mi = module_info;

struct Field {
    std::size_t Offset;
    std::size_t Width;
    std::uint64_t Value;
    const char* Name;
};

constexpr Field Fields[] = {
    {mi::ModuleIdOffset, 8, ModuleId, "ModuleId"},
    {mi::Word32Offset, 8, mi::Word32Value, "word at 32"},
    {mi::Word56Offset, 8, mi::Word56Value, "word at 56"},
    {mi::Byte96Offset, 1, 1, "byte at 96"},
    {mi::Byte99Offset, 1, 1, "byte at 99"},
};

const Field* FieldAt(std::size_t offset) {
    for (const Field& f : Fields) {
        if (offset >= f.Offset && offset < f.Offset + f.Width) {
            return &f;
        }
    }
    return nullptr;
}

std::string Hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

unsigned char ModuleInfoPatternByte(std::size_t offset) {
    // Offset 0 gives 0x95, 1 gives 0xBA and 2 gives 0xDF; as 37 is odd, the values repeat only
    // after 128 bytes.
    return static_cast<unsigned char>(0x80 | ((offset * 37 + 0x15) & 0x7F));
}

ModuleInfoBuffer PatternedModuleInfo() {
    ModuleInfoBuffer info{};
    for (std::size_t i = 0; i < info.size(); ++i) {
        info[i] = ModuleInfoPatternByte(i);
    }
    return info;
}

std::vector<std::string> CheckModuleInfo(const ModuleInfoBuffer& info, bool accepted) {
    std::vector<std::string> failures;
    if (accepted) {
        for (const Field& f : Fields) {
            // Starts at 0 because a one-byte field fills only one byte of value, the low one on a
            // little-endian machine.
            std::uint64_t value = 0;
            std::memcpy(&value, info.data() + f.Offset, f.Width);
            if (value != f.Value) {
                failures.push_back("ModuleInfo " + std::string(f.Name) + " is " + Hex(value) +
                                   ", expected " + Hex(f.Value));
            }
        }
    }
    // Changed bytes outside the fields (all bytes when the core was refused),
    // reported as ranges.
    std::size_t i = 0;
    while (i < info.size()) {
        // After a refusal no byte is exempt, the fields included.
        const bool mayChange = accepted && FieldAt(i) != nullptr;
        if (mayChange || info[i] == ModuleInfoPatternByte(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // A range ends at a field or at a byte that still matches: changes at 16, 17 and 19 are
        // reported as 16-17 and 19-19.
        while (end < info.size() && !(accepted && FieldAt(end) != nullptr) &&
               info[end] != ModuleInfoPatternByte(end)) {
            ++end;
        }
        failures.push_back("ModuleInfo bytes " + std::to_string(i) + "-" + std::to_string(end - 1) +
                           " changed" +
                           (accepted ? " (the module writes only the five fields)"
                                     : " although Load refused the core"));
        i = end;
    }
    return failures;
}

}  // namespace corvane::host
