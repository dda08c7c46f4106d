/*
 * Turns a textual path into a kind plus numbers, then reads or writes the board's state with them.
 * Both the getter and the setter parse the path afresh and keep nothing between calls. No lock is
 * taken here, so the caller must already hold one that guards the board.
 */
#include "model/state_paths.h"

#include <cstdint>
#include <set>

#include "calls/record_format.h"

namespace sdvr_sim {
namespace {

enum class Kind { kNone, kRelay, kPanes, kPane, kPaused };

struct StatePath {
    Kind kind = Kind::kNone;
    uint64_t index = 0;    // relay number or port
    uint64_t channel = 0;  // channel number of kPane and kPaused
};

// Takes the leading "<number>" of text up to the next '.' or the end; false
// when there is none.
bool TakeNumber(std::string_view* text, uint64_t max, uint64_t* value) {
    // With "2.pane.5" this stores 2 and leaves "pane.5"; without a dot the whole text is the
    // number and nothing is left. On failure the text stays as it was.
    const std::size_t dot = text->find('.');
    if (!ParseUnsigned(text->substr(0, dot), max, value)) return false;
    text->remove_prefix(dot == std::string_view::npos ? text->size() : dot + 1);
    return true;
}

// The kind is set only once the path has been matched to its end, so a path that breaks off or
// runs on stays kNone even if index is already filled.
StatePath Parse(std::string_view path) {
    StatePath state;
    if (path.starts_with("relay.")) {
        path.remove_prefix(6);
        if (TakeNumber(&path, 0xFFFFFFFFu, &state.index) && path.empty()) state.kind = Kind::kRelay;
        return state;
    }
    if (!path.starts_with("smo.")) return state;
    path.remove_prefix(4);
    if (!TakeNumber(&path, 0xFFFF, &state.index) || state.index == 0) return state;
    if (path == "panes") {
        state.kind = Kind::kPanes;
        return state;
    }
    Kind kind = Kind::kNone;
    if (path.starts_with("pane.")) {
        kind = Kind::kPane;
        path.remove_prefix(5);
    } else if (path.starts_with("paused.")) {
        kind = Kind::kPaused;
        path.remove_prefix(7);
    } else {
        return state;
    }
    // The limit matches ChannelOf, which yields one byte: a channel above 255 could match no pane.
    if (TakeNumber(&path, 0xFF, &state.channel) && path.empty()) state.kind = kind;
    return state;
}

// A handle's channel number is its low byte (api_channel.cpp); every pane of
// a port belongs to a channel of the port's board.
uint64_t ChannelOf(sdvr_chan_handle_t handle) { return handle & 0xFFu; }

// Ports count from 1, so port 1 is smo_ports[0]; Parse refuses port 0 before giving a port kind.
const SmoPortModel* PortOf(const BoardModel& board, uint64_t port) {
    return port <= board.smo_ports.size() ? &board.smo_ports[port - 1] : nullptr;
}

}  // namespace

bool IsStatePath(std::string_view path) { return Parse(path).kind != Kind::kNone; }

std::optional<std::string> GetStatePath(const BoardModel& board, std::string_view path) {
    const StatePath state = Parse(path);
    if (state.kind == Kind::kRelay) {
        if (state.index >= board.num_relays) return std::nullopt;
        // With levels 5 (binary 101), relay 2 reads 1 and relay 1 reads 0.
        return ((board.relay_levels >> state.index) & 1u) != 0 ? "1" : "0";
    }
    const SmoPortModel* port = PortOf(board, state.index);
    if (port == nullptr) return std::nullopt;
    switch (state.kind) {
    case Kind::kPanes: {
        // The set sorts by number and drops duplicates: channels 10 and 2 give "2,10".
        std::set<uint64_t> channels;
        for (const auto& entry : port->grid) channels.insert(ChannelOf(entry.first));
        std::string text;
        for (uint64_t c : channels) text += (text.empty() ? "" : ",") + std::to_string(c);
        return text;
    }
    case Kind::kPane:
        // The grid is keyed by whole handles while the path names only a channel number, hence the
        // scan.
        for (const auto& [handle, record] : port->grid) {
            if (ChannelOf(handle) == state.channel) return FormatRecord(record);
        }
        return std::string("none");
    case Kind::kPaused:
        for (const auto& [handle, paused] : port->paused) {
            if (ChannelOf(handle) == state.channel) return std::string(paused ? "1" : "0");
        }
        return std::string("0");
    default:
        return std::nullopt;
    }
}

FieldResult SetStatePath(BoardModel& board, std::string_view path, std::string_view value,
                         std::string* reason) {
    const StatePath state = Parse(path);
    if (state.kind == Kind::kRelay) {
        if (state.index >= board.num_relays) return FieldResult::kUnknownField;
        if (value != "0" && value != "1") {
            *reason = "expected 0 or 1";
            return FieldResult::kBadValue;
        }
        // From levels 5, setting relay 1 gives 7; clearing relay 2 then gives 3. The other relays
        // keep their bits.
        const uint32_t bit = 1u << state.index;
        board.relay_levels =
            value == "1" ? (board.relay_levels | bit) : (board.relay_levels & ~bit);
        return FieldResult::kOk;
    }
    if (PortOf(board, state.index) == nullptr) return FieldResult::kUnknownField;
    *reason = "read-only: the panes change only through the SDK calls";
    return FieldResult::kBadValue;
}

}  // namespace sdvr_sim
