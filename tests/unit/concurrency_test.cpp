// Calls from many threads at once give the results of the same calls made one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kelmar_module.h"

namespace {

// Text of every code page the tests run under: ASCII, 1252 letters, 932 double-byte text,
// UTF-8, invalid bytes; each page reads the others' bytes in its own way, which is the point.
const char* const kInputs[] = {
    "abc XYZ 123",        "\xe9t\xe9 \xff \x9f",  "a\x83\x41" "b\x82\x81\x82\x60",
    "\xc3\xa9\xef\xbd\x81", "\xf0\x90\x90\xa8 \xff", "a\x82",
    "",                   nullptr,
};

std::vector<TextFunction> AllTextFunctions() {
  const KelmarModule& module = Module();
  std::vector<TextFunction> functions;
  for (TextFunction function : {module.upper_case, module.lower_case, module.upper_wide,
                                module.lower_wide, module.full_width, module.half_width})
    if (function != nullptr) functions.push_back(function);
  return functions;
}

TEST(Concurrency, SixteenThreadsGiveTheSerialResults) {
  const std::vector<TextFunction> functions = AllTextFunctions();
  std::vector<std::string> serial;
  for (TextFunction function : functions)
    for (const char* input : kInputs) serial.push_back(CallText(function, input));

  constexpr int kThreads = 16;
  constexpr int kRounds = 300;
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the calls from its own starting point, so different entry points
        // run at the same moment.
        for (std::size_t k = 0; k < serial.size(); ++k) {
          const std::size_t call = (k + static_cast<std::size_t>(t) * 7) % serial.size();
          const std::size_t inputs = sizeof kInputs / sizeof kInputs[0];
          const std::string result = CallText(functions[call / inputs], kInputs[call % inputs]);
          if (result != serial[call]) ++mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
