// Figures by size: benchmarks registered as "figure/peer" with one named argument, the size
// (a side, a key count), are printed as usual and then once more as one table a figure - a
// row a size, a column a peer, in the order they were registered - so that a change that
// slows one size shows.
// Each cell is the time of one operation in nanoseconds (the median when the run is
// repeated) and, for every peer after the first, the first one's time as a ratio to it.
// A benchmark that does several operations an iteration reports "time_per_op" (seconds,
// an inverted iteration-invariant rate), which the table takes instead.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Sets the "time_per_op" counter for `ops` operations an iteration.
void SetOpsPerIteration(benchmark::State& state, double ops);

// Runs the benchmarks the command line selects, then prints the tables; the exit status.
int RunWithSizeTables(int argc, char** argv);

}  // namespace bench
