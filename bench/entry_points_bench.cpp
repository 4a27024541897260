// Google Benchmark of the text entry points, called directly (kelmar_core linked in, a malloc
// ib_util_malloc), at 64 B, 4 KiB and 1 MiB of ASCII, of the text each maps and of mixed text,
// against the floor of one call (strlen, one block, one copy: copy_udf.cpp). After the usual
// output it prints every entry point's time as a ratio to the floor at the same input size
// (median over the repetitions, CPU time).
// Run under a UTF-8 locale, as the server would (bench/run.sh uses ja_JP.UTF-8 from
// build/locales): the width mappings go through the user's default locale, the case mappings
// through the code page of LC_CTYPE. Under a locale of another codeset (ja_JP.WINDOWS-31J) the
// same texts are given in that codeset, without the pieces it cannot hold.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_texts.h"
#include "copy_udf.h"
#include "fb_udf_kelmar.h"
#include "transcoding_bench.h"

namespace {

using namespace kelmar_bench_texts;

using EntryPoint = char* (*)(const char*);

// The pieces as the codeset spells them, leaving out those it cannot hold (é in Windows-31J).
std::vector<std::string> InCodeset(const std::vector<std::string>& pieces, const char* codeset) {
  if (std::strcmp(codeset, "UTF-8") == 0) return pieces;
  std::vector<std::string> converted;
  iconv_t converter = iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return converted;
  for (const std::string& piece : pieces) {
    std::string in = piece;
    std::string out(piece.size() * 4, '\0');
    char* from = &in[0];
    char* to = &out[0];
    std::size_t from_left = in.size(), to_left = out.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1)) continue;
    out.resize(out.size() - to_left);
    converted.push_back(out);
  }
  iconv_close(converter);
  return converted;
}

// The inputs live as long as the program: benchmarks refer to them.
std::vector<std::string>& Inputs() {
  static std::vector<std::string> inputs;
  return inputs;
}

void Run(benchmark::State& state, EntryPoint function, const std::string* input) {
  const char* text = input->c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    char* result = function(text);
    benchmark::DoNotOptimize(result);
    std::free(result);  // what the server does with a FREE_IT result
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input->size()));
}

// A run that gave no time: Google Benchmark 1.8 and later mark it `skipped`, older versions
// `error_occurred`. The first overload wins where `skipped` exists.
template <class BenchmarkRun>
auto GaveNoTime(const BenchmarkRun& run, int) -> decltype(static_cast<bool>(run.skipped)) {
  return static_cast<bool>(run.skipped);
}
template <class BenchmarkRun>
bool GaveNoTime(const BenchmarkRun& run, long) {
  return run.error_occurred;
}

// Collects each benchmark's time, then prints the ratios to the floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (GaveNoTime(run, 0)) continue;
      const std::string& name = run.run_name.function_name;
      if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedCPUTime();
      } else {
        samples_[name].push_back(run.GetAdjustedCPUTime());
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatio to the floor (strlen + ib_util_malloc + copy of n+1 bytes), median CPU time:\n");
    std::printf("%-36s %10s %10s %10s\n", "entry point / input", kSizeNames[0], kSizeNames[1], kSizeNames[2]);
    std::map<std::string, std::map<int, double>> rows;
    std::vector<std::string> row_order;
    for (const std::string& name : order_) {
      const auto slash = name.rfind('/');
      const std::string row = name.substr(0, slash);
      const int size = std::atoi(name.c_str() + slash + 1);
      if (rows.find(row) == rows.end()) row_order.push_back(row);
      rows[row][size] = Time(name);
    }
    const auto floor = rows.find("Floor");
    for (const std::string& row : row_order) {
      std::printf("%-36s", row.c_str());
      for (int size : kSizes) {
        const auto found = rows[row].find(size);
        if (found == rows[row].end() || floor == rows.end() || floor->second.count(size) == 0) {
          std::printf(" %10s", "-");
        } else {
          std::printf(" %9.2fx", found->second / floor->second.at(size));
        }
      }
      std::printf("\n");
    }
    if (floor != rows.end()) {
      std::printf("%-36s", "(floor time, ns)");
      for (int size : kSizes) std::printf(" %10.1f", floor->second.count(size) ? floor->second.at(size) : 0.0);
      std::printf("\n");
    }
    std::printf("\nUTF-8 <-> UTF-16, ICU's time over the level's (above 1: faster than ICU):\n");
    for (const std::string& row : row_order) {
      const std::string icu = IcuRowFor(row);
      if (icu.empty() || rows.count(icu) == 0) continue;
      std::printf("%-36s", row.c_str());
      for (int size : kSizes) {
        const auto found = rows[row].find(size);
        if (found == rows[row].end() || rows[icu].count(size) == 0 || found->second == 0) {
          std::printf(" %10s", "-");
        } else {
          std::printf(" %9.2fx", rows[icu].at(size) / found->second);
        }
      }
      std::printf("\n");
    }
  }

 private:
  double Time(const std::string& name) {
    const auto median = medians_.find(name);
    if (median != medians_.end()) return median->second;
    std::vector<double> values = samples_[name];
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::vector<std::string> order_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the server and isql do the same (LC_CTYPE)
  const char* codeset = nl_langinfo(CODESET);
  std::printf("kelmar_bench: LC_CTYPE codeset %s\n", codeset);
  if (std::strcmp(codeset, "UTF-8") != 0)
    std::fprintf(stderr,
                 "kelmar_bench: note: the texts are given in %s, without what it cannot hold "
                 "(LC_ALL and LOCPATH choose the locale; bench/run.sh sets them)\n",
                 codeset);

  const std::map<std::string, EntryPoint> functions = {
      {"Kl_UpperCase", Kl_UpperCase},     {"Kl_LowerCase", Kl_LowerCase},
      {"Kl_StrConvUpperWide", Kl_StrConvUpperWide}, {"Kl_StrConvLowerWide", Kl_StrConvLowerWide},
      {"Kl_StrConvWide", Kl_StrConvWide}, {"Kl_StrConvHalf", Kl_StrConvHalf},
  };
  // --profile=NAME/INPUT/SIZE --calls=N only calls that entry point N times, for a profiler
  // (bench/callgrind.sh): no checks, no timing, nothing else in between.
  std::string profile;
  long profile_calls = 1;
  if (argc == 3 && std::strncmp(argv[1], "--profile=", 10) == 0 && std::strncmp(argv[2], "--calls=", 8) == 0) {
    profile = argv[1] + 10;
    profile_calls = std::atol(argv[2] + 8);
  }
  auto& inputs = Inputs();
  inputs.reserve(96);
  const auto profiled = [&](const std::string& name, EntryPoint function, const std::string& input) {
    if (name != profile) return false;
    for (long call = 0; call < profile_calls; ++call) std::free(function(input.c_str()));
    return true;
  };
  for (int size : kSizes) {
    inputs.push_back(Fill(kAscii, static_cast<std::size_t>(size)));
    const std::string name = "Floor/" + std::to_string(size);
    if (profiled(name, KbCopyText, inputs.back())) return 0;
    benchmark::RegisterBenchmark(name.c_str(), Run, KbCopyText, &inputs.back());
  }
  for (const TextEntryPoint& entry : kTextEntryPoints) {
    const EntryPoint function = functions.at(entry.name);
    for (const Text& variant : entry.texts) {
      const std::vector<std::string> pieces = InCodeset(*variant.pieces, codeset);
      if (pieces.empty()) continue;  // a text the codeset holds nothing of
      for (int size : kSizes) {
        inputs.push_back(Fill(pieces, static_cast<std::size_t>(size)));
        const std::string* input = &inputs.back();
        const std::string name = std::string(entry.name) + "/" + variant.name + "/" + std::to_string(size);
        if (profiled(name, function, *input)) return 0;
        if (!profile.empty()) continue;
        // Every call must give a result; an empty one would measure nothing.
        char* check = function(input->c_str());
        if (check == nullptr || check[0] == '\0') {
          std::fprintf(stderr, "kelmar_bench: %s gave no result for %s/%d\n", entry.name, variant.name, size);
          return 1;
        }
        std::free(check);
        benchmark::RegisterBenchmark(name.c_str(), Run, function, input);
      }
    }
  }

  if (!profile.empty()) {
    std::fprintf(stderr, "kelmar_bench: no benchmark named %s\n", profile.c_str());
    return 2;
  }
  // The conversion itself, always of the UTF-8 texts: what every pass through UTF-16 costs.
  for (const Text& variant : {Text{"ascii", &kAscii}, Text{"accented", &kAccented}, Text{"mixed", &kMixed}})
    for (int size : kSizes) {
      inputs.push_back(Fill(*variant.pieces, static_cast<std::size_t>(size)));
      RegisterTranscodingBenchmarks(variant.name, &inputs.back());
    }

  // Repeated by default so the ratios use medians; any --benchmark_* flag given wins.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  bool has_repetitions = false, has_aggregates = false;
  for (int i = 1; i < argc; ++i) {
    has_repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    has_aggregates |= std::strncmp(argv[i], "--benchmark_display_aggregates_only", 35) == 0 ||
                      std::strncmp(argv[i], "--benchmark_report_aggregates_only", 34) == 0;
  }
  if (!has_repetitions) args.push_back(&repetitions[0]);
  if (!has_aggregates) args.push_back(&aggregates[0]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
