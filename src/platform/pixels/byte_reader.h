// The one reader through which every image-file parser takes its bytes: little-endian,
// bounds-checked, never reading past the span it was given. A read past the end returns
// false and leaves the reader where it was, so a parser can stop with a clear failure.
// Also the [[nodiscard]] Status and Result types those parsers return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace platform {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::size_t size() const noexcept { return bytes_.size(); }
    std::size_t position() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

    bool seek(std::uint64_t pos) noexcept {
        if (pos > bytes_.size()) return false;
        pos_ = static_cast<std::size_t>(pos);
        return true;
    }
    bool skip(std::uint64_t count) noexcept { return seek(std::uint64_t(pos_) + count); }

    bool u8(std::uint8_t& out) noexcept { return read(out, 1); }
    bool u16(std::uint16_t& out) noexcept { return read(out, 2); }
    bool u32(std::uint32_t& out) noexcept { return read(out, 4); }
    // Big-endian, for the formats that store numbers so (icon-theme.cache).
    bool u16be(std::uint16_t& out) noexcept { return readBigEndian(out, 2); }
    bool u32be(std::uint32_t& out) noexcept { return readBigEndian(out, 4); }
    bool i32(std::int32_t& out) noexcept {
        std::uint32_t v = 0;
        if (!u32(v)) return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    // A view of the next count bytes, consumed; false when fewer remain.
    bool bytes(std::uint64_t count, std::span<const std::uint8_t>& out) noexcept {
        if (count > remaining()) return false;
        out = bytes_.subspan(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return true;
    }

private:
    template <class T>
    bool read(T& out, unsigned width) noexcept {
        if (remaining() < width) return false;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
        out = static_cast<T>(v);
        pos_ += width;
        return true;
    }

    template <class T>
    bool readBigEndian(T& out, unsigned width) noexcept {
        if (remaining() < width) return false;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = v << 8 | bytes_[pos_ + i];
        out = static_cast<T>(v);
        pos_ += width;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Why a parse failed, in kinds a caller can act on: the data ends too soon, breaks the
// format's rules, uses a part of the format not read here, describes more than the limits
// allow, or needs more memory than there is.
enum class Failure : std::uint8_t { Truncated, Invalid, Unsupported, TooLarge, OutOfMemory };

// A failure's kind and its reason: a static text, with the number of the entry of a
// file of several pictures it concerns (0: none) and the value that broke the rule where
// there is one, kept apart from the text so that no failure, out of memory least of all,
// needs memory to be reported. last_error.h puts them in words: "entry 2: unknown
// header size 99".
struct Error {
    Failure kind = Failure::Invalid;
    bool hasValue = false;
    std::uint16_t entry = 0;
    const char* why = "";
    std::int64_t value = 0;
    std::int64_t height = -1;  // 0 or more: the value is a width, said as "value x height"
    // A second value with words of its own, said after the first: "...: 5 listed, room for 1".
    const char* also = nullptr;
    std::int64_t alsoValue = 0;

    // The same failure, said of entry `number` (counted from 1).
    Error InEntry(unsigned number) const noexcept {
        Error e = *this;
        e.entry = static_cast<std::uint16_t>(number);
        return e;
    }
};

// A parse step without a value: success, or an Error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error e) : failed_(true), error_(e) {}  // NOLINT: implicit on purpose
    explicit operator bool() const noexcept { return !failed_; }
    const Error& failure() const noexcept { return error_; }
    Failure kind() const noexcept { return error_.kind; }
    const char* error() const noexcept { return failed_ ? error_.why : nullptr; }

private:
    bool failed_ = false;
    Error error_;
};

// A parse result: a value, or the Error why there is none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error e) : error_(e) {}                 // NOLINT: implicit on purpose
    // A failed Status carries its Error on; a successful one is no result.
    Result(const Status& s) : error_(s.failure()) {}  // NOLINT: implicit on purpose

    explicit operator bool() const noexcept { return value_.has_value(); }
    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return &*value_; }
    const T* operator->() const noexcept { return &*value_; }
    const Error& failure() const noexcept { return error_; }
    Failure kind() const noexcept { return error_.kind; }
    const char* error() const noexcept { return value_ ? nullptr : error_.why; }

private:
    std::optional<T> value_;
    Error error_;
};

inline Error Truncated(const char* why) { return {Failure::Truncated, false, 0, why, 0}; }
inline Error Invalid(const char* why) { return {Failure::Invalid, false, 0, why, 0}; }
inline Error Unsupported(const char* why) { return {Failure::Unsupported, false, 0, why, 0}; }
inline Error TooLarge(const char* why) { return {Failure::TooLarge, false, 0, why, 0}; }
inline Error OutOfMemory() { return {Failure::OutOfMemory, false, 0, "out of memory", 0}; }
// With the value that broke the rule, said after the text ("bad bit count" 3).
inline Error Invalid(const char* why, std::int64_t value) { return {Failure::Invalid, true, 0, why, value}; }
inline Error Unsupported(const char* why, std::int64_t value) {
    return {Failure::Unsupported, true, 0, why, value};
}
// With the size that broke the rule ("image too large" 40000 x 2).
inline Error TooLarge(const char* why, std::int64_t width, std::int64_t height) {
    return {Failure::TooLarge, true, 0, why, width, height};
}

}  // namespace platform
