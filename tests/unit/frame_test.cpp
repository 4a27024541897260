// What every entry point shares: null and empty arguments, the result block, the argument's
// memory, and running out of memory for the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelmar_module.h"
#include "test_ib_util.h"

namespace {

struct NamedText {
  const char* name;
  TextFunction function;
};

// The text entry points the module exports.
std::vector<NamedText> TextFunctions() {
  const KelmarModule& module = Module();
  std::vector<NamedText> functions;
  const NamedText all[] = {{"Kl_UpperCase", module.upper_case},
                           {"Kl_LowerCase", module.lower_case},
                           {"Kl_StrConvUpperWide", module.upper_wide},
                           {"Kl_StrConvLowerWide", module.lower_wide},
                           {"Kl_StrConvWide", module.full_width},
                           {"Kl_StrConvHalf", module.half_width}};
  for (const NamedText& named : all)
    if (named.function != nullptr) functions.push_back(named);
  return functions;
}

TEST(Frame, TheCaseEntryPointsAreExported) {
  const KelmarModule& module = Module();
  EXPECT_NE(module.upper_case, nullptr);
  EXPECT_NE(module.lower_case, nullptr);
  EXPECT_NE(module.upper_wide, nullptr);
  EXPECT_NE(module.lower_wide, nullptr);
}

TEST(Frame, NullAndEmptyArgumentsGiveAOneByteBlock) {
  for (const NamedText& named : TextFunctions()) {
    for (const char* argument : {static_cast<const char*>(nullptr), ""}) {
      ResultBlock result(named.function(argument));
      ASSERT_NE(result, nullptr) << named.name;
      EXPECT_EQ(TestIbUtil_LastSize(), 1) << named.name;
      EXPECT_EQ(result.get()[0], '\0') << named.name;
    }
  }
}

TEST(Frame, ResultIsAFreshBlockOfLengthPlusOneAndTheArgumentIsUnchanged) {
  const std::string text = "Mixed Case text 123";
  for (const NamedText& named : TextFunctions()) {
    std::vector<char> argument(text.begin(), text.end());
    argument.push_back('\0');
    const std::vector<char> before = argument;
    ResultBlock result(named.function(argument.data()));
    ASSERT_NE(result, nullptr) << named.name;
    EXPECT_NE(result.get(), argument.data()) << named.name;
    const std::size_t length = std::strlen(result.get());
    EXPECT_EQ(TestIbUtil_LastSize(), static_cast<long>(length + 1)) << named.name;
    EXPECT_EQ(argument, before) << named.name;
  }
}

TEST(Frame, LongTextComesBackWhole) {
  const std::string text(32767, 'k');
  const std::string upper(32767, 'K');
  EXPECT_EQ(CallText(Module().upper_case, text.c_str()), upper);
  EXPECT_EQ(CallText(Module().upper_wide, text.c_str()), upper);
}

// The argument and the result are copied in moves of several sizes and the last bytes in one
// move over bytes already copied: every length up to a few moves, and around longer ones, comes
// back whole and in place (letters of a period no move's size divides).
TEST(Frame, TextOfEveryLengthComesBackWholeAndInPlace) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (const std::size_t around : {511, 512, 513, 4095, 4096, 4097, 4127, 4159})
    lengths.push_back(around);
  for (const std::size_t length : lengths) {
    std::string text, upper;
    for (std::size_t at = 0; at < length; ++at) {
      text += static_cast<char>('a' + at % 26);
      upper += static_cast<char>('A' + at % 26);
    }
    ASSERT_EQ(CallText(Module().upper_case, text.c_str()), upper) << length;
    ASSERT_EQ(CallText(Module().lower_case, upper.c_str()), text) << length;
  }
}

// The server reads a result's length in 16 bits: a longer one must not come back cut, so it
// is handed over as 65534 bytes, more than any declaration takes (the statement then fails with
// a string truncation). Up to 65534 bytes a result comes back whole.
TEST(Frame, AResultTooLongForTheServerIsHandedOverAtALengthNoDeclarationTakes) {
  const unsigned page = ActiveCodePage();
  if (page != 65001 && page != 932) GTEST_SKIP() << "full-width letters need UTF-8 or 932";
  const std::size_t width = page == 65001 ? 3 : 2;  // bytes of a full-width letter
  // The longest whole result, one letter more, and far more (cut to 16 bits it would be short).
  for (const std::size_t letters : {65534 / width, 65534 / width + 1, (65536 + 4) / width}) {
    const std::string wide = CallText(Module().full_width, std::string(letters, 'a').c_str());
    if (letters * width <= 65534) {
      EXPECT_EQ(wide.size(), letters * width) << letters;
    } else {
      EXPECT_EQ(wide, std::string(65534, '?')) << letters;
    }
    EXPECT_EQ(TestIbUtil_LastSize(), static_cast<long>(wide.size() + 1)) << letters;
  }
}

// When the server's allocator has no block, the result is a null pointer (SQL NULL) and
// nothing else was left allocated.
TEST(Frame, NoMemoryForTheResultGivesANullPointer) {
  for (const NamedText& named : TextFunctions()) {
    const long outstanding = TestIbUtil_Outstanding();
    TestIbUtil_FailAt(1);
    char* result = named.function("some text");
    TestIbUtil_FailAt(0);
    EXPECT_EQ(result, nullptr) << named.name;
    EXPECT_EQ(TestIbUtil_Outstanding(), outstanding) << named.name;
  }
}

}  // namespace
