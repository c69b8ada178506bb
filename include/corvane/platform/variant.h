// Tagged values of the host run time (missing, empty, null, 16- and 32-bit whole numbers,
// double, truth value, text) and the conversions the class relies on. Conversions raise
// host run-time errors (runtime_error.h): 6 overflow, 13 type mismatch, 94 invalid use of null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

class Variant {
public:
    enum class Kind : std::uint8_t { Missing, Empty, Null, Integer, Long, Double, Boolean, String };

    Variant() = default;  // empty
    Variant(std::int16_t v) : kind_(Kind::Integer), i_(v) {}
    Variant(std::int32_t v) : kind_(Kind::Long), i_(v) {}
    Variant(double v) : kind_(Kind::Double), d_(v) {}
    Variant(bool v) : kind_(Kind::Boolean), i_(v ? -1 : 0) {}
    Variant(std::string v) : kind_(Kind::String), s_(std::move(v)) {}
    Variant(const char* v) : kind_(Kind::String), s_(v) {}

    static Variant Missing() { return Variant(Kind::Missing); }
    static Variant Null() { return Variant(Kind::Null); }
    static Variant Empty() { return Variant(); }

    Kind kind() const { return kind_; }
    bool IsMissing() const { return kind_ == Kind::Missing; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsEmpty() const { return kind_ == Kind::Empty; }
    bool IsString() const { return kind_ == Kind::String; }

    // Raw access; meaningful only for the matching kind.
    std::int32_t AsWhole() const { return i_; }  // Integer, Long, Boolean (-1 / 0)
    double AsDouble() const { return d_; }
    const std::string& AsString() const { return s_; }

private:
    explicit Variant(Kind k) : kind_(k) {}
    Kind kind_ = Kind::Empty;
    std::int32_t i_ = 0;
    double d_ = 0.0;
    std::string s_;
};

// The numeric test: numbers, truth values and empty pass; texts pass when ParseNumber
// accepts them; missing, null and other texts fail.
bool IsNumeric(const Variant& v);
// Decimal with optional sign, fraction and exponent, blanks around it allowed; also the
// host's "&H" hexadecimal and "&O" octal forms (documented in variant.cpp). False otherwise.
bool ParseNumber(std::string_view text, double* out);

// Every conversion raises 94 for null and 13 for a missing value; a text that is no number
// raises 13, and a number outside the target's range (also a text such as "1e400") raises 6.
double CDbl(const Variant& v);          // 13 for a text that is no number, 94 for null
std::int32_t CLng(const Variant& v);    // halves to the even neighbour; 6 out of range
std::int16_t CInt(const Variant& v);    // likewise, 16-bit
bool CBool(const Variant& v);           // numbers: not 0; texts "True"/"False" or numbers; 13 else
std::string CStr(const Variant& v);     // whole numbers as their digits; 94 for null
// Exact, case-sensitive equality of a value's text form with a text; null equals nothing.
bool TextEquals(const Variant& v, std::string_view text);

// Whole-number helpers that raise error 6 when the result leaves its range.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);
std::int32_t CheckedSub(std::int32_t a, std::int32_t b);
std::int32_t CheckedMul(std::int32_t a, std::int32_t b);
std::int16_t CheckedInt16(std::int64_t v);
std::int32_t CheckedInt32(std::int64_t v);

}  // namespace platform::host
