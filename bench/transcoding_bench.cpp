/*
 * Times converting whole texts between UTF-8 and UTF-16, once per vector level and once through
 * ICU, over buffers allocated before the timed loop. Registration decodes the text to UTF-16 up
 * front and hands the benchmarks pointers only, so the UTF-8 text and its stored UTF-16 form must
 * both outlive the run. The names built at registration are what the reporter later cuts apart to
 * pair a level's row with ICU's.
 */
#include "transcoding_bench.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "linux/utf8_kernels.h"
#include "linux/utf8_text.h"

namespace {

using kl::linux_layer::Utf8Kernels;
using kl::linux_layer::VectorLevel;

struct Level {
  const char* name;
  VectorLevel level;
};

// The names become the last part of a report row; "icu" is taken by the reference rows, so no
// level may use it.
const Level kLevels[] = {{"scalar", VectorLevel::kScalar}, {"sse2", VectorLevel::kSse2},
                         {"avx2", VectorLevel::kAvx2}};

// Each run converts into a buffer of its own, sized as the module sizes it (one unit a byte,
// three bytes a unit), so no allocation is timed.
void Decode(benchmark::State& state, const Utf8Kernels* kernels, const std::string* text) {
  // One unit a byte is enough: the longest sequence, four bytes, gives two units, and ASCII fills
  // the buffer exactly.
  std::u16string units(text->size(), u'\0');
  for (auto _ : state) {
    const int written = kl::linux_layer::DecodeUtf8With(kernels, text->data(), text->size(),
                                                        units.data(), units.size());
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text->size()));
}

void DecodeIcu(benchmark::State& state, const std::string* text) {
  std::u16string units(text->size(), u'\0');
  for (auto _ : state) {
    int32_t written = 0;
    // Reset on every pass, because ICU functions return at once when handed an error code that
    // already holds a failure.
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &written, text->data(),
                         static_cast<int32_t>(text->size()), 0xFFFD, nullptr, &error);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text->size()));
}

std::u16string Units(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  // Null kernels select no vector level, so the encoding input does not depend on the processor.
  const int written = kl::linux_layer::DecodeUtf8With(nullptr, text.data(), text.size(), units.data(), units.size());
  // A negative count, the failure result, becomes an empty text.
  units.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return units;
}

// The UTF-16 form of each text, made once: the encoding benchmarks convert it back.
std::vector<std::u16string>& UnitTexts() {
  static std::vector<std::u16string> texts;
  return texts;
}

void Encode(benchmark::State& state, const Utf8Kernels* kernels, const std::u16string* units,
            std::size_t bytes) {
  std::string text(units->size() * 3, '\0');
  for (auto _ : state) {
    const int written = kl::linux_layer::EncodeUtf8With(kernels, units->data(), units->size(),
                                                        text.data(), text.size());
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  // The rate counts the UTF-8 bytes, not the units read, so both directions of a text report
  // comparable throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void EncodeIcu(benchmark::State& state, const std::u16string* units, std::size_t bytes) {
  std::string text(units->size() * 3, '\0');
  for (auto _ : state) {
    int32_t written = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &written, units->data(),
                       static_cast<int32_t>(units->size()), 0xFFFD, nullptr, &error);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

void RegisterTranscodingBenchmarks(const char* text_name, const std::string* text) {
  auto& unit_texts = UnitTexts();
  unit_texts.reserve(64);  // pointers into it stay valid: far more than the texts registered
  unit_texts.push_back(Units(*text));
  const std::u16string* units = &unit_texts.back();
  // The size is in UTF-8 bytes for both directions, so the reporter finds either one under the
  // same kSizes entry.
  const std::string size = "/" + std::to_string(text->size());
  const std::string name = std::string(text_name) + "/";
  for (const Level& level : kLevels) {
    const Utf8Kernels* kernels = kl::linux_layer::Utf8KernelsAt(level.level);
    // For the scalar level a null pointer is a valid choice, so only vector levels are skipped on
    // null.
    if (level.level != VectorLevel::kScalar && kernels == nullptr) continue;  // not on this processor
    benchmark::RegisterBenchmark(("Utf8ToUtf16/" + name + level.name + size).c_str(), Decode, kernels, text);
    benchmark::RegisterBenchmark(("Utf16ToUtf8/" + name + level.name + size).c_str(), Encode, kernels,
                                 units, text->size());
  }
  benchmark::RegisterBenchmark(("Utf8ToUtf16/" + name + "icu" + size).c_str(), DecodeIcu, text);
  benchmark::RegisterBenchmark(("Utf16ToUtf8/" + name + "icu" + size).c_str(), EncodeIcu, units, text->size());
}

// Expects the row with its size already cut off: "Utf8ToUtf16/ascii/avx2" gives
// "Utf8ToUtf16/ascii/icu", while "Kl_UpperCase/ascii" and ICU's own rows give "". With the size
// left on, the level would stay in the name and match no row.
std::string IcuRowFor(const std::string& row) {
  if (row.rfind("Utf8ToUtf16/", 0) != 0 && row.rfind("Utf16ToUtf8/", 0) != 0) return "";
  const auto slash = row.rfind('/');
  if (row.compare(slash + 1, std::string::npos, "icu") == 0) return "";
  return row.substr(0, slash) + "/icu";
}
