// Entity creation throughput of the job database.
#include <benchmark/benchmark.h>

#include <string>

#include "dml/dml.h"

// Times the opening of layers under fresh names in one step, with job and step set up outside the
// loop.
static void BM_CreateLayers(benchmark::State &state) {
  int job = 0, step = 0;
  dml__data_open(DML_ENT_TYPE_JOB, "bench", -1, 0, &job);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &step);
  int n = 0;
  for (auto _ : state) {
    int id = 0;
    dml__data_open(DML_ENT_TYPE_LYR, ("l" + std::to_string(n++)).c_str(), step, 0, &id);
    benchmark::DoNotOptimize(id);
  }
  dml__data_close(job);
}
// The fixed count makes the step end at 10,000 layers in each run.
BENCHMARK(BM_CreateLayers)->Iterations(10000);
BENCHMARK_MAIN();
