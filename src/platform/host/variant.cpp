// Conversions of tagged values.
//
// Texts that count as numbers (ParseNumber, IsNumeric, and the text paths of CDbl, CLng,
// CInt and CBool), after blanks (spaces and tabs) around them are dropped:
//   - decimal: an optional sign, digits with an optional fraction ("12", "-3.5", ".5", "5."),
//     then an optional exponent "e" or "E" with optional sign and digits ("1e3", "2.5E-2");
//   - "&H" followed by 1 to 8 hexadecimal digits and "&O" followed by octal digits up to
//     the value 37777777777 (either letter in either case); the digits name a 32-bit two's
//     complement pattern, so "&HFFFFFFFF" is -1 and "&H1F" is 31.
// Everything else is no number: "", " ", "1,000" (no group separators), "$5" (no currency
// signs), "Infinity", "nan", "1e" and "+". A decimal whose magnitude exceeds the double
// range ("1e400") is not accepted by the numeric test either; a conversion of such a text
// raises 6 (overflow) rather than 13, since it is a number, just too large. A magnitude below
// the smallest double reads as zero.
//
// The empty value passes the numeric test and converts as 0 (and "" as text); missing and
// null do not. A missing value converts nowhere: every conversion raises 13 (type mismatch),
// since a missing value holds no number and no text; null raises 94 (invalid use of null).
#include <corvane/platform/variant.h>

#include <corvane/platform/runtime_error.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace platform::host {
namespace {

constexpr std::int32_t kErrOverflow = 6;
constexpr std::int32_t kErrTypeMismatch = 13;
constexpr std::int32_t kErrInvalidNull = 94;

enum class ParseStatus { Ok, NotNumber, Overflow };

struct Parsed {
    ParseStatus status = ParseStatus::NotNumber;
    double value = 0.0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "&H..." or "&O..." (the leading "&" already checked).
Parsed ParseRadix(std::string_view s) {
    if (s.size() < 3) return {};
    const char tag = Lower(s[1]);
    const int base = tag == 'h' ? 16 : tag == 'o' ? 8 : 0;
    if (base == 0) return {};
    const std::string_view digits = s.substr(2);
    if (base == 16 && digits.size() > 8) return {};
    std::uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, base);
    if (ec != std::errc() || end != digits.data() + digits.size() || bits > 0xFFFFFFFFu) return {};
    return {ParseStatus::Ok, static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)))};
}

// Shape of a decimal text, checked by hand so that from_chars never sees its own extras
// ("inf", "nan", hexadecimal floats).
struct DecimalShape {
    bool valid = false;
    long long order = 0;  // decimal exponent of the leading non-zero digit, for range errors
    bool all_zero = true;
};

DecimalShape ScanDecimal(std::string_view s) {
    DecimalShape shape;
    std::size_t i = 0;
    long long int_digits = 0, leading_frac_zeros = 0;
    bool any_digit = false, seen_nonzero = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        any_digit = true;
        if (s[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            any_digit = true;
            if (s[i] != '0') seen_nonzero = true;
            if (!seen_nonzero) ++leading_frac_zeros;
        }
    }
    if (!any_digit) return shape;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (i == s.size() || !IsDigit(s[i])) return shape;
        for (; i < s.size() && IsDigit(s[i]); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);  // saturate
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return shape;
    shape.valid = true;
    shape.all_zero = !seen_nonzero;
    shape.order = (int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1)) + exponent;
    return shape;
}

Parsed ParseDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const DecimalShape shape = ScanDecimal(s);
    if (!shape.valid) return {};
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (shape.order > 0) return {ParseStatus::Overflow, 0.0};
        value = 0.0;  // below the smallest double
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return {};
    }
    if (shape.all_zero) value = 0.0;
    return {ParseStatus::Ok, negative ? -value : value};
}

Parsed ParseText(std::string_view text) {
    const std::string_view s = TrimBlanks(text);
    if (s.empty()) return {};
    return s[0] == '&' ? ParseRadix(s) : ParseDecimal(s);
}

double NumberFromText(const std::string& text) {
    const Parsed p = ParseText(text);
    if (p.status == ParseStatus::Overflow) RaiseError(kErrOverflow);
    if (p.status != ParseStatus::Ok) RaiseError(kErrTypeMismatch);
    return p.value;
}

// Halves go to the even neighbour whatever the floating-point rounding mode is.
double RoundHalfEven(double x) {
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff < 0.5) return floor;
    if (diff > 0.5) return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

std::int64_t RoundedInRange(const Variant& v, double lo, double hi) {
    const double r = RoundHalfEven(CDbl(v));
    if (!(r >= lo && r <= hi)) RaiseError(kErrOverflow);  // also NaN
    return static_cast<std::int64_t>(r);
}

std::optional<bool> TruthWord(std::string_view text) {
    const std::string_view s = TrimBlanks(text);
    auto equals = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (Lower(s[i]) != word[i]) return false;
        return true;
    };
    if (equals("true")) return true;
    if (equals("false")) return false;
    return std::nullopt;
}

// The host's general form: up to 15 significant digits, exponent form from 1E+15 up and
// below 1E-04, trailing zeros dropped, an upper-case "E".
std::string DoubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0.0) return "0";  // also -0
    char buf[40];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    if (ec != std::errc()) return "0";  // cannot happen: 40 chars hold any 15-digit form
    std::string out(buf, end);
    for (char& c : out)
        if (c == 'e') c = 'E';
    return out;
}

}  // namespace

bool ParseNumber(std::string_view text, double* out) {
    const Parsed p = ParseText(text);
    if (p.status != ParseStatus::Ok) return false;
    if (out) *out = p.value;
    return true;
}

namespace {

// Whether a text plainly is no number: blank, or its first non-blank character cannot start
// one. Keys usually start with a letter, and are told apart from positions without a parse.
bool PlainlyNoNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return true;
    const char c = text[i];
    return !(IsDigit(c) || c == '+' || c == '-' || c == '.' || c == '&');
}

}  // namespace

bool IsNumeric(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Integer:
        case Variant::Kind::Long:
        case Variant::Kind::Double:
        case Variant::Kind::Boolean:
            return true;
        case Variant::Kind::String:
            return !PlainlyNoNumber(v.AsString()) && ParseNumber(v.AsString(), nullptr);
        case Variant::Kind::Missing:
        case Variant::Kind::Null:
            return false;
    }
    return false;
}

double CDbl(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Empty:
            return 0.0;
        case Variant::Kind::Integer:
        case Variant::Kind::Long:
        case Variant::Kind::Boolean:
            return v.AsWhole();
        case Variant::Kind::Double:
            return v.AsDouble();
        case Variant::Kind::String:
            return NumberFromText(v.AsString());
        case Variant::Kind::Null:
            RaiseError(kErrInvalidNull);
        case Variant::Kind::Missing:
            break;
    }
    RaiseError(kErrTypeMismatch);
}

std::int32_t CLng(const Variant& v) {
    return static_cast<std::int32_t>(RoundedInRange(v, -2147483648.0, 2147483647.0));
}

std::int16_t CInt(const Variant& v) {
    return static_cast<std::int16_t>(RoundedInRange(v, -32768.0, 32767.0));
}

bool CBool(const Variant& v) {
    if (v.IsString()) {
        if (const auto word = TruthWord(v.AsString())) return *word;
    }
    return CDbl(v) != 0.0;
}

std::string CStr(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Empty:
            return {};
        case Variant::Kind::Integer:
        case Variant::Kind::Long:
            return std::to_string(v.AsWhole());
        case Variant::Kind::Double:
            return DoubleText(v.AsDouble());
        case Variant::Kind::Boolean:
            return v.AsWhole() != 0 ? "True" : "False";
        case Variant::Kind::String:
            return v.AsString();
        case Variant::Kind::Null:
            RaiseError(kErrInvalidNull);
        case Variant::Kind::Missing:
            break;
    }
    RaiseError(kErrTypeMismatch);
}

bool TextEquals(const Variant& v, std::string_view text) {
    if (v.IsNull() || v.IsMissing()) return false;
    if (v.IsString()) return v.AsString() == text;
    return CStr(v) == text;
}

std::int32_t CheckedInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        RaiseError(kErrOverflow);
    return static_cast<std::int32_t>(v);
}

std::int16_t CheckedInt16(std::int64_t v) {
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        RaiseError(kErrOverflow);
    return static_cast<std::int16_t>(v);
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    return CheckedInt32(static_cast<std::int64_t>(a) + b);
}

std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
    return CheckedInt32(static_cast<std::int64_t>(a) - b);
}

std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
    return CheckedInt32(static_cast<std::int64_t>(a) * b);
}

}  // namespace platform::host
