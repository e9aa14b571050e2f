// Byte-safe JSON text: any bytes make a JSON string of ASCII alone that gives the same bytes back;
// and any text that bytes_of_json_string takes gives bytes whose JSON string it takes again, to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zelmusic/text.h>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string json = zelmusic::json_string(input);
    ZEL_FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (const char c : json) ZEL_FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    std::string bytes;
    ZEL_FUZZ_CHECK(zelmusic::bytes_of_json_string(json, bytes));
    ZEL_FUZZ_CHECK(bytes == input);

    // The input as JSON text: refused with nothing kept, or bytes that come back the same.
    std::string read = "kept";
    if (zelmusic::bytes_of_json_string(input, read)) {
        std::string again;
        ZEL_FUZZ_CHECK(zelmusic::bytes_of_json_string(zelmusic::json_string(read), again));
        ZEL_FUZZ_CHECK(again == read);
    } else {
        ZEL_FUZZ_CHECK(read.empty());
    }
    return 0;
}
