/*
 * Checks how a Variant turns into a number, a whole number, a truth value or a text, and which
 * error number is raised when it can't. Most tests run a table of cases through one conversion,
 * with the case's name or text attached to a failure. ErrorOf lets a row hold either a result or
 * an error: it turns a raised RuntimeError into its number and a normal return into 0. The numbers
 * that recur are 6 for a value out of range, 13 for a value of the wrong kind and 94 for Null.
 */
#include <corvane/platform/variant.h>

#include <corvane/platform/runtime_error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace platform;

namespace platform::host {
namespace {

// The error number a call raises, 0 when it returns.
template <class Call>
std::int32_t ErrorOf(Call&& call) {
    // Only RuntimeError is turned into a number. Another exception leaves this function and fails
    // the test, so it can't pass for an expected error.
    try {
        call();
        return 0;
    } catch (const RuntimeError& e) {
        return e.Number();
    }
}

// For a text that is no number the value column is filler and is not compared.
struct TextCase {
    const char* text;
    bool numeric;
    double value;  // when numeric
};

TEST(ParseNumber, TextsThatAreNumbersAndTextsThatAreNot) {
    // Hexadecimal and octal texts are read as 32 bits with a sign: &HFFFFFFFF and &o37777777777
    // both have all 32 bits set and give -1, while &H7FFFFFFF stays positive. One more bit is
    // refused: &H100000000 and &O40000000000 are both 2^32. Decimal texts too large for a double
    // are refused as well, but one too small, 1e-400, is accepted as 0.
    const TextCase cases[] = {
        {"3", true, 3},
        {" 12 ", true, 12},
        {"\t7\t", true, 7},
        {"-3.5", true, -3.5},
        {"+4", true, 4},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"1e3", true, 1000},
        {"2.5E-2", true, 0.025},
        {"-1E+2", true, -100},
        {"007", true, 7},
        {" .5", true, 0.5},
        {"\t-2", true, -2},
        {"  +.5", true, 0.5},
        {" \t&h10", true, 16},
        {"1e-400", true, 0},
        {"&H1F", true, 31},
        {"&h1f", true, 31},
        {"&HFFFFFFFF", true, -1},
        {"&H7FFFFFFF", true, 2147483647},
        {"&O17", true, 15},
        {"&o37777777777", true, -1},
        {"", false, 0},
        {" ", false, 0},
        {"1,000", false, 0},
        {"$5", false, 0},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"Infinity", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"1e", false, 0},
        {"e5", false, 0},
        {"+", false, 0},
        {".", false, 0},
        {"1 2", false, 0},
        {"12abc", false, 0},
        {"--1", false, 0},
        {"&H", false, 0},
        {"&H100000000", false, 0},
        {"&HG", false, 0},
        {"&O8", false, 0},
        {"&O40000000000", false, 0},
        {"-&H1", false, 0},
        {"&B101", false, 0},
        {"True", false, 0},
        {"\t", false, 0},
        {"\v5", false, 0},
        {"x1", false, 0},
        {" _2", false, 0},
    };
    for (const TextCase& c : cases) {
        // The start value occurs in no row, so a parse that reports success without storing a
        // result fails the comparison below.
        double value = -12345;
        EXPECT_EQ(ParseNumber(c.text, &value), c.numeric) << '"' << c.text << '"';
        if (c.numeric) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
        // IsNumeric on a text must give the same answer as ParseNumber, so both are held to one
        // column.
        EXPECT_EQ(IsNumeric(Variant(c.text)), c.numeric) << '"' << c.text << '"';
    }
}

TEST(ParseNumber, HugeExponentDigitsDoNotOverflowTheScan) {
    // The exponent here is far beyond a 64-bit integer, so a scan that simply accumulated its
    // digits would overflow. The outcome depends on sign and mantissa: a huge positive exponent is
    // no number, a huge negative one gives 0, and a zero mantissa gives 0 whatever the exponent.
    // The null pointer goes with a text that is refused, so there is no result to store.
    EXPECT_FALSE(ParseNumber("1e99999999999999999999999", nullptr));
    double value = -1;
    EXPECT_TRUE(ParseNumber("1e-99999999999999999999999", &value));
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(ParseNumber("0e99999999999999999999999", &value));
    EXPECT_EQ(value, 0.0);
}

// Empty counts as a number although the empty text does not, which matches the conversions below,
// where Empty gives 0 and "" raises 13.
TEST(IsNumeric, ByKind) {
    EXPECT_TRUE(IsNumeric(Variant::Empty()));
    EXPECT_TRUE(IsNumeric(Variant(std::int16_t{3})));
    EXPECT_TRUE(IsNumeric(Variant(std::int32_t{-3})));
    EXPECT_TRUE(IsNumeric(Variant(2.5)));
    EXPECT_TRUE(IsNumeric(Variant(true)));
    EXPECT_FALSE(IsNumeric(Variant::Null()));
    EXPECT_FALSE(IsNumeric(Variant::Missing()));
    EXPECT_FALSE(IsNumeric(Variant("key")));
}

// Each conversion has a result and an error column. An error of 0 means that it returns, and only
// then does its result column count.
struct WholeCase {
    const char* name;
    Variant value;
    std::int32_t clng;  // or the error number below
    std::int32_t clng_error;
    std::int16_t cint;
    std::int32_t cint_error;
};

TEST(WholeConversions, RoundHalvesToEvenAndRaiseOutOfRange) {
    // The range is checked after rounding, not before. -32768.5 lies below the 16-bit minimum but
    // rounds to the even -32768 and fits, while 32767.5 rounds to 32768 and raises 6. The text
    // 1e400 raises 6 and not 13, although ParseNumber refuses it: too large is told apart from no
    // number. &HFFFF is 65535 for CLng, not a negative 16-bit value, so CInt overflows on it.
    const WholeCase cases[] = {
        {"2.5", Variant(2.5), 2, 0, 2, 0},
        {"3.5", Variant(3.5), 4, 0, 4, 0},
        {"-2.5", Variant(-2.5), -2, 0, -2, 0},
        {"-3.5", Variant(-3.5), -4, 0, -4, 0},
        {"0.5", Variant(0.5), 0, 0, 0, 0},
        {"1.5", Variant(1.5), 2, 0, 2, 0},
        {"2.4999", Variant(2.4999), 2, 0, 2, 0},
        {"2.5001", Variant(2.5001), 3, 0, 3, 0},
        {"-0.4", Variant(-0.4), 0, 0, 0, 0},
        {"text 2.5", Variant("2.5"), 2, 0, 2, 0},
        {"text 3.5", Variant(" 3.5 "), 4, 0, 4, 0},
        {"text hex", Variant("&HFFFF"), 65535, 0, 0, 6},
        {"empty", Variant::Empty(), 0, 0, 0, 0},
        {"true", Variant(true), -1, 0, -1, 0},
        {"false", Variant(false), 0, 0, 0, 0},
        {"16-bit", Variant(std::int16_t{-32768}), -32768, 0, -32768, 0},
        {"32767", Variant(std::int32_t{32767}), 32767, 0, 32767, 0},
        {"32768", Variant(std::int32_t{32768}), 32768, 0, 0, 6},
        {"-32768.5", Variant(-32768.5), -32768, 0, -32768, 0},
        {"-32769", Variant(std::int32_t{-32769}), -32769, 0, 0, 6},
        {"32767.5", Variant(32767.5), 32768, 0, 0, 6},
        {"long max", Variant(2147483647.0), 2147483647, 0, 0, 6},
        {"long max + 0.5 rounds to even, over", Variant(2147483647.5), 0, 6, 0, 6},
        {"long min - 0.5 rounds to even, in", Variant(-2147483648.5), -2147483647 - 1, 0, 0, 6},
        {"long min - 1", Variant(-2147483649.0), 0, 6, 0, 6},
        {"1e10", Variant(1e10), 0, 6, 0, 6},
        {"text 1e10", Variant("1e10"), 0, 6, 0, 6},
        {"text 1e400", Variant("1e400"), 0, 6, 0, 6},
        {"infinity", Variant(std::numeric_limits<double>::infinity()), 0, 6, 0, 6},
        {"nan", Variant(std::numeric_limits<double>::quiet_NaN()), 0, 6, 0, 6},
        {"no number", Variant("abc"), 0, 13, 0, 13},
        {"empty text", Variant(""), 0, 13, 0, 13},
        {"null", Variant::Null(), 0, 94, 0, 94},
        {"missing", Variant::Missing(), 0, 13, 0, 13},
    };
    for (const WholeCase& c : cases) {
        std::int32_t l = 0;
        std::int16_t i = 0;
        // The assignment happens only if the conversion returns. After an error the variable still
        // holds 0, which is why the results are compared under a condition.
        EXPECT_EQ(ErrorOf([&] { l = CLng(c.value); }), c.clng_error) << c.name;
        EXPECT_EQ(ErrorOf([&] { i = CInt(c.value); }), c.cint_error) << c.name;
        if (c.clng_error == 0) {
            EXPECT_EQ(l, c.clng) << c.name;
        }
        if (c.cint_error == 0) {
            EXPECT_EQ(i, c.cint) << c.name;
        }
    }
}

TEST(CDbl, ValuesAndErrors) {
    EXPECT_EQ(CDbl(Variant("-2.25e1")), -22.5);
    // True is -1 as a number, with all bits set, in CDbl as in CLng and CInt.
    EXPECT_EQ(CDbl(Variant(true)), -1.0);
    EXPECT_EQ(CDbl(Variant::Empty()), 0.0);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant("1e400")); }), 6);
    // The comma is no decimal sign here, so the text is refused as a whole rather than read as 1.
    EXPECT_EQ(ErrorOf([] { CDbl(Variant("1,5")); }), 13);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant::Missing()); }), 13);
}

struct BoolCase {
    const char* name;
    Variant value;
    bool result;
    std::int32_t error;
};

TEST(CBool, NumbersWordsAndErrors) {
    // A fraction such as 0.25 is true, so the value is not rounded to a whole number first, which
    // would give 0. The words True and False are matched in full, without regard to case or
    // surrounding blanks. Other texts must be numbers, or 13 is raised.
    const BoolCase cases[] = {
        {"zero", Variant(std::int32_t{0}), false, 0},
        {"minus one", Variant(std::int16_t{-1}), true, 0},
        {"fraction", Variant(0.25), true, 0},
        {"truth", Variant(true), true, 0},
        {"empty", Variant::Empty(), false, 0},
        {"True", Variant("True"), true, 0},
        {"tRUE", Variant("tRUE"), true, 0},
        {"FALSE", Variant("FALSE"), false, 0},
        {" false ", Variant(" false "), false, 0},
        {"text 0", Variant("0"), false, 0},
        {"text 2", Variant("2"), true, 0},
        {"yes", Variant("yes"), false, 13},
        {"empty text", Variant(""), false, 13},
        {"Truely", Variant("Truely"), false, 13},
        {"null", Variant::Null(), false, 94},
        {"missing", Variant::Missing(), false, 13},
    };
    for (const BoolCase& c : cases) {
        // Starting from the opposite of the expected result makes a conversion that returns the
        // wrong default visible.
        bool b = !c.result;
        EXPECT_EQ(ErrorOf([&] { b = CBool(c.value); }), c.error) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(b, c.result) << c.name;
        }
    }
}

struct StrCase {
    const char* name;
    Variant value;
    const char* text;
};

TEST(CStr, TextFormsOfValues) {
    // Doubles are written with at most 15 significant digits, so 0.1 + 0.2, which is stored as
    // 0.30000000000000004, comes out as 0.3. The exponent form starts at 1E+15, which would need
    // 16 digits, and below 0.0001 on the small side. Its exponent has a sign and at least two
    // digits.
    const StrCase cases[] = {
        {"integer", Variant(std::int16_t{-42}), "-42"},
        {"long", Variant(std::int32_t{2147483647}), "2147483647"},
        {"whole double", Variant(5.0), "5"},
        {"half", Variant(2.5), "2.5"},
        {"negative fraction", Variant(-0.125), "-0.125"},
        {"1E+20", Variant(1e20), "1E+20"},
        {"1E+15", Variant(1e15), "1E+15"},
        {"below 1E+15 in digits", Variant(123456789012345.0), "123456789012345"},
        {"0.0001", Variant(0.0001), "0.0001"},
        {"1E-05", Variant(0.00001), "1E-05"},
        {"1.5E-07", Variant(1.5e-7), "1.5E-07"},
        {"15 significant digits", Variant(0.1 + 0.2), "0.3"},
        {"one third", Variant(1.0 / 3.0), "0.333333333333333"},
        {"1E+100", Variant(1e100), "1E+100"},
        {"negative zero", Variant(-0.0), "0"},
        {"infinity", Variant(std::numeric_limits<double>::infinity()), "Infinity"},
        {"true", Variant(true), "True"},
        {"false", Variant(false), "False"},
        {"empty", Variant::Empty(), ""},
        {"text unchanged", Variant(" Key "), " Key "},
    };
    for (const StrCase& c : cases) EXPECT_EQ(CStr(c.value), c.text) << c.name;
    // Null and Missing have no text form, and StrCase has no error column, so they are checked
    // apart from the table.
    EXPECT_EQ(ErrorOf([] { CStr(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorOf([] { CStr(Variant::Missing()); }), 13);
}

struct EqualsCase {
    const char* name;
    Variant value;
    const char* text;
    bool equal;
};

TEST(TextEquals, ExactCaseSensitiveOnTheTextForm) {
    // The value is compared through the text CStr would give, so 5 equals "5" but not "5.0". Null
    // and Missing, on which CStr raises an error, simply compare unequal here, even to the empty
    // text.
    const EqualsCase cases[] = {
        {"same text", Variant("Open"), "Open", true},
        {"case differs", Variant("Open"), "open", false},
        {"blanks count", Variant("Open "), "Open", false},
        {"empty texts", Variant(""), "", true},
        {"number by its text", Variant(std::int32_t{5}), "5", true},
        {"number text differs", Variant(std::int32_t{5}), "5.0", false},
        {"double by its text", Variant(2.5), "2.5", true},
        {"truth value", Variant(true), "True", true},
        {"empty value is empty text", Variant::Empty(), "", true},
        {"null equals no text", Variant::Null(), "", false},
        {"null equals not even its name", Variant::Null(), "Null", false},
        {"missing equals no text", Variant::Missing(), "", false},
    };
    for (const EqualsCase& c : cases) EXPECT_EQ(TextEquals(c.value, c.text), c.equal) << c.name;
}

TEST(CheckedArithmetic, RaisesOverflowOutsideTheRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(CheckedAdd(kMax - 1, 1), kMax);
    EXPECT_EQ(CheckedSub(kMin + 1, 1), kMin);
    // The product is 46340 * 46340 + 46340 = 2147441940 with a minus sign, just inside the range
    // whose lower end is -2147483648.
    EXPECT_EQ(CheckedMul(-46341, 46340), -2147441940);
    EXPECT_EQ(CheckedInt16(-32768), -32768);
    EXPECT_EQ(CheckedInt32(kMin), kMin);
    EXPECT_EQ(ErrorOf([&] { CheckedAdd(kMax, 1); }), 6);
    EXPECT_EQ(ErrorOf([&] { CheckedSub(kMin, 1); }), 6);
    // The negated minimum is 2147483648, one more than the maximum, so this product has no 32-bit
    // form.
    EXPECT_EQ(ErrorOf([&] { CheckedMul(kMin, -1); }), 6);
    EXPECT_EQ(ErrorOf([] { CheckedInt16(32768); }), 6);
    // The shift is made in 64 bits, so the argument really is 2147483648 when the check sees it.
    EXPECT_EQ(ErrorOf([] { CheckedInt32(std::int64_t{1} << 31); }), 6);
}

}  // namespace
}  // namespace platform::host
