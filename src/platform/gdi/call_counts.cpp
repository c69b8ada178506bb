#include "platform/gdi/call_counter.h"

#include <numeric>
#include <stdexcept>
#include <string>

namespace platform {

std::uint64_t CallCount(std::string_view call) {
    for (std::size_t i = 0; i < kCountedCallCount; ++i)
        if (kCountedCallNames[i] == call) return calls::counts[i];
    throw std::invalid_argument("CallCount: \"" + std::string(call) + "\" is not a counted call");
}

std::uint64_t CallCount(CountedCall call) { return calls::counts[std::size_t(call)]; }

std::uint64_t CallCountTotal() {
    return std::accumulate(std::begin(calls::counts), std::end(calls::counts), std::uint64_t(0));
}

void ResetCallCounts() {
    for (std::uint64_t& n : calls::counts) n = 0;
}

}  // namespace platform
