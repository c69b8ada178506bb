/*
 * Extracts the text of an iTXt chunk's data when its keyword matches, inflating it if the chunk
 * says so. ReadPngText walks the NUL-ended fields in order and hands a compressed body to Inflate,
 * which grows the output until the zlib stream ends or the given limit is reached.
 * MaxInflatedPngText computes a limit that scales with the picture's size.
 */
#include "platform/imagefiles/png_text.h"

#include <zlib.h>  // zlib comes with libpng

#include <algorithm>
#include <new>

namespace platform {

namespace {

constexpr std::uint64_t kTextSlack = std::uint64_t(1) << 20;
constexpr std::size_t kFirstGrowth = 4096;

// zlib's memory through the program's allocator, so that running out of it, or a limit
// on it, is seen as for every other allocation.
voidpf Allocate(voidpf, uInt items, uInt size) { return ::operator new(std::size_t(items) * size, std::nothrow); }
void Release(voidpf, voidpf p) { ::operator delete(p); }

struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

// The zlib stream `packed` inflated into `text`, which may grow to `limit` bytes and no more.
Status Inflate(std::span<const std::uint8_t> packed, std::uint64_t limit, std::string& text) {
    text.clear();
    Inflater in;
    in.z.zalloc = Allocate;
    in.z.zfree = Release;
    const int opened = inflateInit(&in.z);
    if (opened == Z_MEM_ERROR) return OutOfMemory();
    if (opened != Z_OK) return Invalid("bad compressed PNG text");
    // Set only once inflateInit succeeds, so the destructor never ends a stream that was not
    // begun.
    in.open = true;
    in.z.next_in = const_cast<Bytef*>(packed.data());
    in.z.avail_in = uInt(packed.size());
    std::size_t used = 0;
    for (;;) {
        // Grows only when full: 4096 bytes, then 8192 and so on, clipped to the limit; a full
        // buffer at the limit with the stream unfinished is refused.
        if (used == text.size()) {
            if (text.size() >= limit) return TooLarge("compressed PNG text larger than its picture allows");
            text.resize(std::size_t(std::min<std::uint64_t>(limit, std::max(kFirstGrowth, 2 * text.size()))));
        }
        in.z.next_out = reinterpret_cast<Bytef*>(text.data() + used);
        in.z.avail_out = uInt(std::min<std::size_t>(text.size() - used, 1u << 30));
        const int status = inflate(&in.z, Z_NO_FLUSH);
        used = std::size_t(reinterpret_cast<char*>(in.z.next_out) - text.data());
        if (status == Z_STREAM_END) break;
        if (status == Z_MEM_ERROR) return OutOfMemory();
        if (status != Z_OK && status != Z_BUF_ERROR) return Invalid("bad compressed PNG text");
        // There is always output room at the call, so Z_BUF_ERROR with no input left means the
        // stream stops before its end.
        if (status == Z_BUF_ERROR && in.z.avail_in == 0) return Truncated("compressed PNG text cut short");
    }
    if (in.z.avail_in != 0) return Invalid("bad compressed PNG text");
    text.resize(used);
    return {};
}

}  // namespace

std::uint64_t MaxInflatedPngText(std::int64_t width, std::int64_t height) {
    // Negative sides count as 0, which leaves the slack alone; 16 x 16 gives 1048576 + 1024 =
    // 1049600 bytes.
    return kTextSlack + 4 * std::uint64_t(std::max<std::int64_t>(width, 0)) * std::uint64_t(std::max<std::int64_t>(height, 0));
}

Result<bool> ReadPngText(std::span<const std::uint8_t> data, std::string_view keyword,
                         std::uint64_t maxInflated, std::string& text) {
    const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
    const std::size_t end = all.find('\0');
    // Another keyword is no failure: the result is false and `text` is left untouched.
    if (end == std::string_view::npos || all.substr(0, end) != keyword) return false;
    if (all.size() < end + 3) return Truncated("truncated PNG text chunk");
    const char flag = all[end + 1];
    if (flag != 0 && flag != 1) return Invalid("bad PNG text compression flag");
    if (all[end + 2] != 0) return Invalid("bad PNG text compression method");
    // With nothing past the method byte the search starts at the end and finds nothing, so the
    // chunk counts as truncated.
    const std::size_t language = all.find('\0', end + 3);
    const std::size_t translated = language == std::string_view::npos ? language : all.find('\0', language + 1);
    if (translated == std::string_view::npos) return Truncated("truncated PNG text chunk");
    const std::span<const std::uint8_t> body = data.subspan(translated + 1);
    if (flag == 0) {
        text.assign(all.substr(translated + 1));
        return true;
    }
    if (Status s = Inflate(body, maxInflated, text); !s) return s;
    return true;
}

}  // namespace platform
