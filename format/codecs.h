// What each codec number of a block record means: the stages its payload goes through. The
// decoders (codecs/) and the encoders (writer/) are both built from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

// The running sums after the decompressor, which undo a difference coding.
enum class RunningSums : std::uint8_t {
    none,
    one,        // one pass from index 1 (codec 2)
    front_end,  // a pass from index 2, then one from index 1: the codec 3 front end
};

// For the 12-bit regrouping codecs: where in a group of three packed bytes the block's first
// byte falls.
enum class GroupPhase : std::uint8_t {
    none,         // no regrouping
    first_byte,   // codecs 4 and 10
    middle_byte,  // codecs 5 and 11
    last_byte,    // codecs 6 and 12
};

struct CodecStages {
    bool known = false;         // the number names a codec
    bool decompressor = false;  // the payload is a compressed stream; else it is copied as is
    RunningSums sums = RunningSums::none;
    GroupPhase phase = GroupPhase::none;
    bool interleaved = false;   // the upper bytes of even and odd samples lie in two thirds
};

inline constexpr std::uint32_t plain_copy_codec = 0;

// Indexed by codec number; 7 to 9 were never assigned, and no number above 12 is.
inline constexpr std::array<CodecStages, 13> codec_table = {{
    {true, false, RunningSums::none, GroupPhase::none, false},               // 0: plain copy
    {true, true, RunningSums::none, GroupPhase::none, false},                // 1
    {true, true, RunningSums::one, GroupPhase::none, false},                 // 2
    {true, true, RunningSums::front_end, GroupPhase::none, false},           // 3
    {true, true, RunningSums::front_end, GroupPhase::first_byte, false},     // 4
    {true, true, RunningSums::front_end, GroupPhase::middle_byte, false},    // 5
    {true, true, RunningSums::front_end, GroupPhase::last_byte, false},      // 6
    {},                                                                      // 7
    {},                                                                      // 8
    {},                                                                      // 9
    {true, true, RunningSums::front_end, GroupPhase::first_byte, true},      // 10
    {true, true, RunningSums::front_end, GroupPhase::middle_byte, true},     // 11
    {true, true, RunningSums::front_end, GroupPhase::last_byte, true},       // 12
}};

constexpr CodecStages codec_stages(std::uint32_t number) {
    return number < codec_table.size() ? codec_table[number] : CodecStages{};
}

constexpr bool is_known_codec(std::uint32_t number) { return codec_stages(number).known; }

constexpr bool is_regroup_codec(std::uint32_t number) {
    return codec_stages(number).phase != GroupPhase::none;
}

constexpr std::size_t count_known_codecs() {
    std::size_t count = 0;
    for (const CodecStages& stages : codec_table) count += stages.known ? 1 : 0;
    return count;
}

// Every codec number, ascending.
inline constexpr std::array<std::uint32_t, count_known_codecs()> known_codecs = [] {
    std::array<std::uint32_t, count_known_codecs()> numbers{};
    std::size_t next = 0;
    for (std::uint32_t number = 0; number < codec_table.size(); ++number) {
        if (codec_table[number].known) numbers[next++] = number;
    }
    return numbers;
}();

}  // namespace zel
