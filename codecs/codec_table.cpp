#include "codecs/codec.h"

#include "codecs/interleave_regroup.h"
#include "codecs/lz_decode.h"
#include "codecs/regroup.h"
#include "codecs/running_sum.h"

namespace zel {

namespace {

// Indexed by codec number. 0 is the plain copy, which the driver does itself; 7 to 9 were
// never assigned.
constexpr BlockCodec codec_table[] = {
    nullptr,       decode_codec1, decode_codec2,  decode_codec3,  decode_codec4,
    decode_codec5, decode_codec6, nullptr,        nullptr,        nullptr,
    decode_codec10, decode_codec11, decode_codec12,
};

}  // namespace

BlockCodec find_codec(std::uint32_t number) {
    if (number >= std::size(codec_table)) return nullptr;
    return codec_table[number];
}

}  // namespace zel
