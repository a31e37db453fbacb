// The one line per measured workload that scripts/bench.sh gathers into its
// table, printed beside each benchmark's own report:
//   RESULT<TAB>workload<TAB>unit<TAB>ours<TAB>peer<TAB>peer's figure<TAB>ratio<TAB>target
// The ratio is ours over the peer's, as the benchmark computes it (a median
// of ratios where it takes one); the target says which way it must lie ("<= 2.0", ">= 0.75") or "-" when the workload
// has none.
#pragma once
#include <cstdio>

inline void print_result(const char *workload, const char *unit, double ours, const char *peer, double theirs,
                         double ratio, const char *target) {
    std::printf("RESULT\t%s\t%s\t%.4g\t%s\t%.4g\t%.2f\t%s\n", workload, unit, ours, peer, theirs, ratio, target);
    std::fflush(stdout);
}
