// The in-process pieces of a read under Google Benchmark (native builds where
// it is installed); kx_bench measures the same pieces with its own runs in
// both builds. "new/op" counts operator new calls per operation.
#include <benchmark/benchmark.h>

#include <json/value.h>

#include "core/correction_list.h"
#include "core/hsm_read.h"
#include "hsm/hsm_answer.h"
#include "core/result_document.h"
#include "bench/bench_common.h"
#include "drivers/card_records.h"
#include "hsm/hsm_request.h"
#include "text/json_text.h"

namespace {

using kxbench::PieceInputs;

// Built on first use and then shared by the benchmarks. Each of them calls this before its timed
// loop, so writing the reader folder and loading the inputs stay out of the figures.
const PieceInputs& Inputs() {
  static const PieceInputs inputs = [] {
    const kxbench::fs::path folder = kxbench::MakeRunFolder("pieces");
    kxbench::WriteReader(folder, 0);
    return kxbench::LoadPieceInputs(folder);
  }();
  return inputs;
}

template <typename Fn>
void Measure(benchmark::State& state, Fn fn) {
  // The difference of two counter readings over the iterations gives the average: 300 calls in 100
  // iterations report 3.
  const std::uint64_t before = kxbench::NewCalls();
  for (auto _ : state) fn();
  state.counters["new/op"] = benchmark::Counter(
      static_cast<double>(kxbench::NewCalls() - before) / static_cast<double>(state.iterations()));
}

void BM_WriteResultText(benchmark::State& state) {
  Json::Value document(Json::objectValue);
  kx::FillCardInfo(Inputs().card_record, &document);
  kx::RecordSuccess(&document, kx::kMessagePsamReadOk);
  // The document is filled once beforehand, but ReadCorrectionList runs inside the lambda, so its
  // cost is part of every iteration.
  Measure(state, [&] { benchmark::DoNotOptimize(kx::WriteResultText(document, kx::ReadCorrectionList())); });
}

void BM_FillCardInfo(benchmark::State& state) {
  const std::string& record = Inputs().card_record;
  Measure(state, [&] {
    // A fresh document per iteration, so its construction and destruction count along with the
    // filling.
    Json::Value document(Json::objectValue);
    kx::FillCardInfo(record, &document);
    benchmark::DoNotOptimize(document);
  });
}

void BM_BuildRequestText(benchmark::State& state) {
  const kx::HsmRequest& request = Inputs().request;
  Measure(state, [&] { benchmark::DoNotOptimize(kx::BuildRequestText(request)); });
}

// One operation is all four lookups together; time and new/op are for the group, not for a single
// tag.
void BM_AnswerTags(benchmark::State& state) {
  const std::string& answer = Inputs().answer_text;
  Measure(state, [&] {
    benchmark::DoNotOptimize(kx::TaggedText(answer, "<RETCODE>", "</RETCODE>"));
    benchmark::DoNotOptimize(kx::ResultValue(answer, "<RESULT1>"));
    benchmark::DoNotOptimize(kx::ResultValue(answer, "<RESULT2>"));
    benchmark::DoNotOptimize(kx::TaggedText(answer, "<RETTEXT>", "</RETTEXT>"));
  });
}

BENCHMARK(BM_WriteResultText);
BENCHMARK(BM_FillCardInfo);
BENCHMARK(BM_BuildRequestText);
BENCHMARK(BM_AnswerTags);

}  // namespace

BENCHMARK_MAIN();
