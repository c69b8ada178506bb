/*
 * Runs the registered benchmarks with the usual console output, then prints one table per figure,
 * with a row per size and a column per peer. The reporter is handed finished runs by the library
 * and files the usable ones under the figure and peer spelled in the benchmark's name. Printing
 * waits until everything has run, because figure and column order can still change with each new
 * result.
 */
#include "bench/size_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>



namespace bench {
namespace {

struct Figure {
    std::int64_t firstFamily;  // figures print in the order they were registered
    std::string name;
    std::string sizeName;  // the argument's name ("side", "keys", ...)
    std::vector<std::pair<std::int64_t, std::string>> order;  // registration, peer
    std::vector<std::string> peers;  // in the order they were registered
    std::map<long, std::map<std::string, double>> nsBySize;  // size -> peer -> ns
};

class SizeTableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) Record(run);
    }

    // Every figure has a peer by now, since Record adds one in the same call that creates the
    // figure; peers.front() relies on that.
    void PrintTables() {
        std::sort(figures_.begin(), figures_.end(),
                  [](const Figure& a, const Figure& b) { return a.firstFamily < b.firstFamily; });
        for (const Figure& f : figures_) {
            std::printf("\n%s, ns an operation by %s (ratio: %s / peer)\n", f.name.c_str(),
                        f.sizeName.c_str(), f.peers.front().c_str());
            std::printf("%8s", f.sizeName.c_str());
            for (const std::string& peer : f.peers) std::printf(" %24s", peer.c_str());
            std::printf("\n");
            for (const auto& [size, byPeer] : f.nsBySize) {
                std::printf("%8ld", size);
                const auto first = byPeer.find(f.peers.front());
                for (const std::string& peer : f.peers) {
                    const auto it = byPeer.find(peer);
                    if (it == byPeer.end()) {
                        std::printf(" %24s", "-");
                    } else if (peer == f.peers.front() || first == byPeer.end()) {
                        std::printf(" %24.1f", it->second);
                    } else {
                        // Baseline over peer, so above 1 means the peer is faster: 200 ns against
                        // 100 ns gives 2.00x. Time and ratio together fill the 24 characters of a
                        // plain column.
                        std::printf(" %14.1f (%6.2fx)", it->second, first->second / it->second);
                    }
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }

private:
    // The median of a repeated run, or the one run when not repeated.
    void Record(const Run& run) {
        if (run.error_occurred) return;
        const bool repeated = run.repetitions > 1;
        if (repeated && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
            return;
        const std::string& name = run.run_name.function_name;
        const std::size_t slash = name.find('/');
        const std::size_t colon = run.run_name.args.rfind(':');
        // "masked24/pixman" is peer pixman of figure masked24; a name without a slash, or a run
        // without an argument, stays on the console only.
        if (slash == std::string::npos || run.run_name.args.empty()) return;
        // "side:128" gives size 128 and size name "side"; a bare "128" is read from its start and
        // leaves the name as it was.
        const long size = std::stol(run.run_name.args.substr(colon == std::string::npos ? 0 : colon + 1));
        Figure& f = FigureNamed(name.substr(0, slash), run.family_index);
        if (colon != std::string::npos) f.sizeName = run.run_name.args.substr(0, colon);
        const std::string peer = name.substr(slash + 1);
        if (std::find(f.peers.begin(), f.peers.end(), peer) == f.peers.end()) {
            // Interleaved repetitions report in any order; columns keep the registered one.
            f.order.emplace_back(run.family_index, peer);
            std::sort(f.order.begin(), f.order.end());
            f.peers.clear();
            for (const auto& [index, name] : f.order) f.peers.push_back(name);
        }
        const auto perOp = run.counters.find("time_per_op");
        // The counter is in seconds per operation. Otherwise the time per iteration is converted
        // from the run's own unit: 1.5 us is 1.5 * 1e9 / 1e6 = 1500 ns.
        f.nsBySize[size][peer] =
            perOp != run.counters.end()
                ? double(perOp->second) * 1e9
                : run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    // The reference points into figures_, so it holds only until another figure is added.
    Figure& FigureNamed(const std::string& name, std::int64_t family) {
        for (Figure& f : figures_)
            if (f.name == name) {
                // Interleaving can deliver a later family first, so the lowest index seen decides
                // the figure's place.
                f.firstFamily = std::min(f.firstFamily, family);
                return f;
            }
        figures_.push_back(Figure{family, name, "size", {}, {}, {}});
        return figures_.back();
    }

    std::vector<Figure> figures_;
};

}  // namespace

// `ops` counts one iteration's operations. The inverted rate is time over operations: 1000 in a 2
// us iteration give 2e-9 s, which Record turns into 2 ns.
void SetOpsPerIteration(benchmark::State& state, double ops) {
    state.counters["time_per_op"] = benchmark::Counter(
        ops, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int RunWithSizeTables(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever remains is an error and
    // nothing runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SizeTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTables();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
