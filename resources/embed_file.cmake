# Writes a C++ source that holds the bytes of one file as a constant array.
#   -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> [-DSKIP=<leading bytes to leave out>]
# Run as a build step (cmake -P), so the build needs no other tool.
if(NOT DEFINED SKIP)
  set(SKIP 0)
endif()
file(SIZE "${INPUT}" size)
if(size LESS_EQUAL SKIP)
  message(FATAL_ERROR "${INPUT} has ${size} bytes, too few to leave out ${SKIP}")
endif()
file(READ "${INPUT}" hex OFFSET ${SKIP} HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes a line keeps the generated file readable and diff tools happy
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} by embed_file.cmake; do not edit.
#include <cstddef>
#include <cstdint>

namespace crvn::embedded {
extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
alignas(4) const std::uint8_t ${SYMBOL}[] = {
  ${bytes}
};
const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});
}  // namespace crvn::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
