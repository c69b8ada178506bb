/*
 * Checks run-time errors: the standard text for a number, the exception that RaiseError throws,
 * the record behind Err(), and Absorb, which runs a step and swallows a run-time error. RaiseError
 * fills the record and throws an exception with the same content, so the tests compare both. The
 * record outlives the exception and the test, which is why the fixture clears it first.
 */
#include <corvane/platform/runtime_error.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace platform;

namespace platform::host {
namespace {

struct DescriptionCase {
    std::int32_t number;
    const char* text;
};

// Number 0 has an empty text, while a number without a text of its own, negative ones included,
// gets the generic one.
TEST(StandardDescription, KnownNumbersAndTheGenericText) {
    const DescriptionCase cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {75, "Path/File access error"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {380, "Invalid property value"},
        {424, "Object required"},
        {448, "Named argument not found"},
        {457, "This key is already associated with an element of this collection"},
        {481, "Invalid picture"},
        {0, ""},
        {1000, "Application-defined or object-defined error"},
        {-2147221504, "Application-defined or object-defined error"},
    };
    for (const DescriptionCase& c : cases) EXPECT_EQ(StandardDescription(c.number), c.text) << c.number;
}

class RaiseErrorTest : public ::testing::Test {
protected:
    // Without this, a number left by an earlier test could satisfy or break the checks on Err().
    void SetUp() override { Err().Clear(); }

    // Raises and returns what was thrown; the record is left as RaiseError filled it.
    static RuntimeError Raised(std::int32_t number, std::string source, std::string description) {
        // The exception is returned by value, so it can be inspected after the handler has ended.
        // Another exception type is not caught and fails the test by itself.
        try {
            RaiseError(number, std::move(source), std::move(description));
        } catch (const RuntimeError& e) {
            return e;
        }
        // Reached only if RaiseError comes back; the blank error after it merely gives the
        // function something to return.
        ADD_FAILURE() << "RaiseError returned";
        return RuntimeError(0, {}, {});
    }
};

struct RaiseCase {
    const char* name;
    std::int32_t number;
    const char* source;
    const char* description;
    std::int32_t expect_number;
    const char* expect_description;
};

TEST_F(RaiseErrorTest, FillsTheRecordAndThrowsTheSame) {
    // An empty description is filled from the number, and one that is given is kept. Number 0 is
    // the exception: it becomes 5, and even the given text gives way to the standard one, while
    // the source stays.
    const RaiseCase cases[] = {
        {"standard text", 9, "tester.crvnImageList", "", 9, "Subscript out of range"},
        {"own text kept", 6, "", "Too many images", 6, "Too many images"},
        {"generic text", 1234, "x", "", 1234, "Application-defined or object-defined error"},
        {"error 0 is an invalid call", 0, "x", "ignored", 5, "Invalid procedure call or argument"},
    };
    for (const RaiseCase& c : cases) {
        const RuntimeError e = Raised(c.number, c.source, c.description);
        EXPECT_EQ(e.Number(), c.expect_number) << c.name;
        EXPECT_EQ(e.Source(), c.source) << c.name;
        EXPECT_EQ(e.Description(), c.expect_description) << c.name;
        EXPECT_NE(std::string(e.what()).find(c.expect_description), std::string::npos) << c.name;
        EXPECT_EQ(Err().Number, c.expect_number) << c.name;
        EXPECT_EQ(Err().Source, c.source) << c.name;
        EXPECT_EQ(Err().Description, c.expect_description) << c.name;
    }
}

TEST_F(RaiseErrorTest, ClearEmptiesTheRecord) {
    // The returned error is ignored; the call is made for the record it leaves filled.
    Raised(94, "src", "");
    Err().Clear();
    EXPECT_EQ(Err().Number, 0);
    EXPECT_EQ(Err().Source, "");
    EXPECT_EQ(Err().Description, "");
}

TEST_F(RaiseErrorTest, AbsorbSkipsTheFailingStepAndKeepsTheError) {
    std::string steps;
    EXPECT_TRUE(Absorb([&] { steps += "a"; }));
    // The step stops at the raise, so its append is skipped and false is returned. The steps
    // around it still run, giving "ac".
    EXPECT_FALSE(Absorb([&] {
        RaiseError(457);
        steps += "never";
    }));
    EXPECT_TRUE(Absorb([&] { steps += "c"; }));
    EXPECT_EQ(steps, "ac");
    EXPECT_EQ(Err().Number, 457);  // a later step that succeeds leaves the record alone
}

TEST_F(RaiseErrorTest, AbsorbLetsOtherExceptionsPass) {
    // Absorb catches run-time errors only. Anything else reaches the caller and leaves the record
    // as SetUp cleared it, with number 0.
    EXPECT_THROW(Absorb([] { throw std::logic_error("not a run-time error"); }), std::logic_error);
    EXPECT_EQ(Err().Number, 0);
}

}  // namespace
}  // namespace platform::host
