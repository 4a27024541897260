// Times the text entry points of two builds of the Windows module in one process, under Wine
// as on Windows: usage `kelmar_wine_dll_bench BASELINE.dll CANDIDATE.dll [ROUNDS [BATCH_MS]]`.
// Both modules are loaded by file name as the server loads them and bind to the ib_util.dll
// beside this program; every result is freed through that ib_util, as the server frees it.
// Each entry point is timed on the same inputs, in the thread's ANSI code page, in batches of
// calls taken in turn from each module (ABBA order, so a drift of the machine falls on both),
// and the candidate's time is printed as a ratio to the baseline's: the median of the ratios of
// the two batches of each round, with their quartiles to show the noise, and the ratio of the
// fastest batches. A result that differs between the two builds is flagged. Timings only.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_texts.h"

namespace {

using namespace kelmar_bench_texts;

using TextFunction = char*(__cdecl*)(const char*);
using FreeFunction = void(__cdecl*)(void*);

FreeFunction free_result = nullptr;

struct Build {
  const char* label;
  std::vector<TextFunction> functions;  // in the order of kTextEntryPoints
};

bool LoadBuild(const char* label, const char* path, Build& build) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::fprintf(stderr, "kelmar_wine_dll_bench: cannot load %s (error %lu)\n", path, GetLastError());
    return false;
  }
  build.label = label;
  for (const TextEntryPoint& entry : kTextEntryPoints) {
    const auto function = reinterpret_cast<TextFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, entry.name)));
    if (function == nullptr) {
      std::fprintf(stderr, "kelmar_wine_dll_bench: %s has no entry point %s\n", path, entry.name);
      return false;
    }
    build.functions.push_back(function);
  }
  return true;
}

// The UTF-8 pieces in the thread's ANSI code page, leaving out those it cannot hold exactly
// (accented Latin in 932, Japanese in 1252).
std::vector<std::string> InAnsiCodePage(const std::vector<std::string>& pieces) {
  std::vector<std::string> converted;
  for (const std::string& piece : pieces) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, piece.data(),
                                          static_cast<int>(piece.size()), nullptr, 0);
    if (units <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, piece.data(), static_cast<int>(piece.size()), &wide[0], units);
    BOOL lossy = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr,
                                          0, nullptr, &lossy);
    if (bytes <= 0 || lossy) continue;
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, &text[0], bytes, nullptr,
                        nullptr);
    converted.push_back(text);
  }
  return converted;
}

double Now() {
  static const double ticks_per_second = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / ticks_per_second;
}

// Seconds a call over one batch of `calls` calls, each result freed.
double TimeBatch(TextFunction function, const char* text, long calls) {
  const double start = Now();
  for (long call = 0; call < calls; ++call) free_result(function(text));
  return (Now() - start) / static_cast<double>(calls);
}

// The result of one call as bytes, "<null>" for a null pointer.
std::string Result(TextFunction function, const char* text) {
  char* result = function(text);
  if (result == nullptr) return "<null>";
  std::string bytes(result);
  free_result(result);
  return bytes;
}

// The value at `fraction` (0 to 1) of the sorted values, between neighbours where it falls between.
double Quantile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const double position = fraction * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct Timing {
  double median_baseline, median_candidate;  // seconds a call
  double ratio_q1, ratio_median, ratio_q3;    // of the candidate's batch to the baseline's, a round
  double fastest_ratio;
};

// Interleaved rounds of one batch each; the batch is sized on the baseline to last `batch_seconds`.
Timing Compare(TextFunction baseline, TextFunction candidate, const std::string& input, int rounds,
               double batch_seconds) {
  const char* text = input.c_str();
  free_result(baseline(text));  // first calls: whatever either build sets up once
  free_result(candidate(text));
  long calls = 1;
  while (calls < (1L << 24) && TimeBatch(baseline, text, calls) * static_cast<double>(calls) < batch_seconds)
    calls *= 2;
  std::vector<double> baseline_times, candidate_times, ratios;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      baseline_times.push_back(TimeBatch(baseline, text, calls));
      candidate_times.push_back(TimeBatch(candidate, text, calls));
    } else {
      candidate_times.push_back(TimeBatch(candidate, text, calls));
      baseline_times.push_back(TimeBatch(baseline, text, calls));
    }
    ratios.push_back(candidate_times.back() / baseline_times.back());
  }
  return {Quantile(baseline_times, 0.5),
          Quantile(candidate_times, 0.5),
          Quantile(ratios, 0.25),
          Quantile(ratios, 0.5),
          Quantile(ratios, 0.75),
          *std::min_element(candidate_times.begin(), candidate_times.end()) /
              *std::min_element(baseline_times.begin(), baseline_times.end())};
}

// 64 B in ns, 4 KiB and 1 MiB in µs.
std::string Duration(double seconds) {
  char text[32];
  if (seconds < 1e-5)
    std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: kelmar_wine_dll_bench BASELINE.dll CANDIDATE.dll [ROUNDS [BATCH_MS]]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
  const double batch_seconds = (argc > 4 ? std::max(0.1, std::atof(argv[4])) : 2.0) / 1000;

  Build baseline, candidate;
  if (!LoadBuild("baseline", argv[1], baseline) || !LoadBuild("candidate", argv[2], candidate))
    return 1;
  if (baseline.functions[0] == candidate.functions[0]) {
    std::fprintf(stderr, "kelmar_wine_dll_bench: both files load as one module; give them different names\n");
    return 1;
  }
  HMODULE ib_util = GetModuleHandleA("ib_util.dll");
  free_result = ib_util == nullptr ? nullptr
                                   : reinterpret_cast<FreeFunction>(reinterpret_cast<void*>(
                                         GetProcAddress(ib_util, "BenchIbUtil_Free")));
  if (free_result == nullptr) {
    std::fprintf(stderr, "kelmar_wine_dll_bench: the modules did not load the benchmark's ib_util.dll\n");
    return 1;
  }

  std::printf("ANSI code page %u, user locale 0x%04lx; %d interleaved rounds of >= %.1f ms a batch\n",
              GetACP(), static_cast<unsigned long>(GetUserDefaultLCID()), rounds, batch_seconds * 1000);
  std::printf("%-20s %-10s %6s %11s %11s %8s %15s %8s\n", "entry point", "input", "size",
              "baseline", "candidate", "ratio", "(quartiles)", "fastest");
  double log_sum = 0;
  int compared = 0, differing = 0;
  for (std::size_t index = 0; index < kTextEntryPoints.size(); ++index) {
    const TextEntryPoint& entry = kTextEntryPoints[index];
    for (const Text& variant : entry.texts) {
      const std::vector<std::string> pieces = InAnsiCodePage(*variant.pieces);
      if (pieces.empty()) continue;  // a text the code page holds nothing of
      for (std::size_t size_index = 0; size_index < std::size(kSizes); ++size_index) {
        const std::string input = Fill(pieces, static_cast<std::size_t>(kSizes[size_index]));
        const bool same = Result(baseline.functions[index], input.c_str()) ==
                          Result(candidate.functions[index], input.c_str());
        const Timing timing = Compare(baseline.functions[index], candidate.functions[index], input,
                                      rounds, batch_seconds);
        log_sum += std::log(timing.ratio_median);
        ++compared;
        differing += same ? 0 : 1;
        std::printf("%-20s %-10s %6s %11s %11s %7.3fx  (%.3f-%.3f) %7.3fx%s\n", entry.name,
                    variant.name, kSizeNames[size_index], Duration(timing.median_baseline).c_str(),
                    Duration(timing.median_candidate).c_str(), timing.ratio_median, timing.ratio_q1,
                    timing.ratio_q3, timing.fastest_ratio, same ? "" : "  results differ");
        std::fflush(stdout);
      }
    }
  }
  std::printf("candidate / baseline, geometric mean of the ratios over %d cases: %.3fx\n",
              compared, compared ? std::exp(log_sum / compared) : 0.0);
  if (differing)
    std::printf("%d of %d cases give different results in the two builds\n", differing, compared);
  return 0;
}
