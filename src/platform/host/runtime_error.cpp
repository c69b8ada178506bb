// Run-time errors and the error record.
#include <corvane/platform/runtime_error.h>

#include <utility>

namespace platform::host {
namespace {

constexpr std::int32_t kErrInvalidCall = 5;

struct Description {
    std::int32_t number;
    const char* text;
};

// Searched from the top, so the order is free and the first entry with a given number wins. A
// number not listed here gets the general text at the end of StandardDescription.
constexpr Description kDescriptions[] = {
    {3, "Return without GoSub"},
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {48, "Error in loading DLL"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {91, "Object variable or With block variable not set"},
    {92, "For loop not initialized"},
    {93, "Invalid pattern string"},
    {94, "Invalid use of Null"},
    {380, "Invalid property value"},
    {381, "Invalid property array index"},
    {424, "Object required"},
    {438, "Object doesn't support this property or method"},
    {448, "Named argument not found"},
    {449, "Argument not optional"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {457, "This key is already associated with an element of this collection"},
    {481, "Invalid picture"},
};

// The text that what() returns, such as "Run-time error 11: Division by zero".
std::string WhatText(std::int32_t number, const std::string& description) {
    return "Run-time error " + std::to_string(number) + ": " + description;
}

}  // namespace

// The base class is initialised before the members, so WhatText reads the description before it is
// moved into description_. Constructing an error directly neither fills Err() nor replaces an
// empty description; RaiseError does both.
RuntimeError::RuntimeError(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(WhatText(number, description)),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

// Number 0 means no error and gives an empty text, matching a cleared record.
std::string StandardDescription(std::int32_t number) {
    if (number == 0) return {};
    for (const Description& d : kDescriptions)
        if (d.number == number) return d.text;
    return "Application-defined or object-defined error";
}

void ErrorRecord::Clear() {
    Number = 0;
    Source.clear();
    Description.clear();
}

// Each thread has a record of its own, made on its first call here. The reference must not be used
// after that thread has ended.
ErrorRecord& Err() {
    thread_local ErrorRecord record;
    return record;
}

// Raising error 0 would leave a record that says "no error" while execution unwinds, so it
// becomes error 5, as raising an invalid number is an invalid call.
void RaiseError(std::int32_t number, std::string source, std::string description) {
    if (number == 0) {
        number = kErrInvalidCall;
        // A text supplied with error 0 is dropped too, so that the lookup below fills in the one
        // for error 5; the source is kept.
        description.clear();
    }
    // Done before the record is filled, so that the record and the exception carry the same text:
    // RaiseError(6) gives both "Overflow".
    if (description.empty()) description = StandardDescription(number);
    ErrorRecord& err = Err();
    err.Number = number;
    // Copied, not moved, because the throw below still needs both strings.
    err.Source = source;
    err.Description = description;
    throw RuntimeError(number, std::move(source), std::move(description));
}

}  // namespace platform::host
