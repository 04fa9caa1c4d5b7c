// The DPF reader's text preparation and command loop on generated files of
// flashes, moves and draws (20 MB is about 1,000,000 of them, 40 MB twice
// that), the feature functions replaced by the counting stand-ins of
// tests/support/dpf_sink.h: the parser's own cost, in one buffer of the
// file's size plus 10 bytes. Twice the file should take at most 2.2 times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "gen/gen.h"
#include "photoplot/tav_idpf.h"
#include "../tests/support/dpf_sink.h"

namespace {

// Lines of CR LF text in inches until the text holds mb megabytes.
std::string dpf_text(int mb) {
  std::string t = "U=INCH\r\n; generated board\r\nA10=C,0.010\r\nA11=S,0.020,ROTATION=90\r\nA10\r\n";
  std::minstd_rand rng(11);
  char line[64];
  size_t n = 0;
  while (t.size() < static_cast<size_t>(mb) << 20) {
    double x = static_cast<double>(rng() % 200000) / 10000.0, y = static_cast<double>(rng() % 200000) / 10000.0;
    int len = n % 3 == 0   ? std::snprintf(line, sizeof line, "F%.3f,%.3f\r\n", x, y)
              : n % 3 == 1 ? std::snprintf(line, sizeof line, "M%.3f,%.3f ", x, y)
                           : std::snprintf(line, sizeof line, "D%.3f,%.3f\r\n", x, y);
    t.append(line, static_cast<size_t>(len));
    n++;
  }
  return t;
}

void BM_DpfPrepareAndParse(benchmark::State &state) {
  gen__log_set_quiet(1);
  const std::string text = dpf_text(static_cast<int>(state.range(0)));
  std::string buf(text.size() + 10, '\0');
  dpf_sink::installed sink(false);
  for (auto _ : state) {
    std::memcpy(buf.data(), text.data(), text.size());
    dpf_sink::log().calls = 0;
    int s = idpf_translate_text(1, 1, buf.data(), text.size(), nullptr);
    if (s) state.SkipWithError("the parse failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["features"] = static_cast<double>(dpf_sink::log().calls);
  state.counters["buffer_bytes"] = static_cast<double>(buf.size());
}
BENCHMARK(BM_DpfPrepareAndParse)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
