// Running out of memory at every point of every entry point. The module's code is linked here
// with a FrameAllocate that fails the k-th frame allocation of a call, and with the test
// ib_util; the entry points are called directly. For k = 1, 2, 3, ... until a call no longer
// reaches the k-th allocation, and once more with ib_util_malloc failing, each call must not
// crash, must leave no frame block or result block behind, and must give either a null pointer
// (SQL NULL: the frame's rule when memory runs out) or exactly the result of the call that had
// all its memory; never a block with other contents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "failing_frame_alloc.h"
#include "fb_udf_kelmar.h"
#include "test_ib_util.h"

namespace {

struct Call {
  std::string name;
  std::function<char*()> run;
};

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Short text fits the strings' own storage and allocates nothing; the long texts go past the
// width mapping's 256-byte buffer, so every allocation path of a call is reached in some locale.
const std::vector<std::string>& Inputs() {
  static const std::vector<std::string> inputs = {
      "abc XYZ 123",
      Repeat("Mixed Case text ", 20),
      Repeat("\xe9t\xe9 \xc0\xff ", 60),                          // 1252 letters
      Repeat("a\x83\x41\x82\x81\x82\x60 \xb6\xde", 40),            // 932 double-byte and kana
      Repeat("\xc3\xa9\xef\xbd\x81 \xef\xbd\xb6\xef\xbe\x9e ", 30),  // UTF-8
      Repeat("\xff\x80\x82 \xf0\x90\x90\xa8", 50),                 // invalid bytes, a pair
      std::string(5000, 'k'),
  };
  return inputs;
}

std::vector<Call> Calls() {
  struct Text {
    const char* name;
    char* (*function)(const char*);
  };
  const Text texts[] = {
      {"Kl_UpperCase", Kl_UpperCase},
      {"Kl_LowerCase", Kl_LowerCase},
      {"Kl_StrConvUpperWide", Kl_StrConvUpperWide},
      {"Kl_StrConvLowerWide", Kl_StrConvLowerWide},
      {"Kl_StrConvWide", Kl_StrConvWide},
      {"Kl_StrConvHalf", Kl_StrConvHalf},
  };
  std::vector<Call> calls;
  for (const Text& text : texts) {
    calls.push_back({std::string(text.name) + "(null)", [f = text.function] { return f(nullptr); }});
    for (std::size_t i = 0; i < Inputs().size(); ++i) {
      const std::string* input = &Inputs()[i];
      calls.push_back({std::string(text.name) + "(input " + std::to_string(i) + ")",
                       [f = text.function, input] { return f(input->c_str()); }});
    }
  }
#if KELMAR_HAVE_SHARE_PATH
  // Lookups that fail without a network: this computer with no such share, and null arguments.
  calls.push_back({"Kl_GetSharePath(\"\", nosuchshare)",
                   [] { return Kl_GetSharePath("", "kelmar-no-such-share"); }});
  calls.push_back({"Kl_GetSharePath(null, null)", [] { return Kl_GetSharePath(nullptr, nullptr); }});
#endif
  return calls;
}

// One call; its result as text ("<null>" for a null pointer), the block freed as the server
// frees it. Checks that nothing of the call is left behind.
std::string RunAndRelease(const Call& call, const std::string& when) {
  const long outstanding = TestIbUtil_Outstanding();
  char* result = call.run();
  EXPECT_EQ(FailingFrame_Live(), 0) << call.name << when << ": frame blocks left";
  EXPECT_EQ(TestIbUtil_Outstanding(), outstanding + (result != nullptr ? 1 : 0))
      << call.name << when << ": result blocks";
  if (result == nullptr) return "<null>";
  std::string text(result);
  TestIbUtil_Free(result);
  return text;
}

TEST(AllocationFailure, EveryFrameAllocationOfEveryEntryPoint) {
  long failure_points = 0;
  for (const Call& call : Calls()) {
    FailingFrame_FailAt(0);
    TestIbUtil_FailAt(0);
    const std::string expected = RunAndRelease(call, "");
    const long needed = FailingFrame_Allocations();
    ASSERT_NE(expected, "<null>") << call.name << " fails with all memory available";

    for (long k = 1;; ++k) {
      ASSERT_LE(k, needed + 1) << call.name << ": more allocations than the normal call";
      const std::string when = ", frame allocation " + std::to_string(k) + " failing";
      FailingFrame_FailAt(k);
      const std::string result = RunAndRelease(call, when);
      const bool reached = FailingFrame_Failed();
      FailingFrame_FailAt(0);
      if (!reached) {
        // Past the last allocation: the call is the normal one again.
        EXPECT_EQ(k, needed + 1) << call.name;
        EXPECT_EQ(result, expected) << call.name << when;
        break;
      }
      ++failure_points;
      if (result != "<null>") {
        EXPECT_EQ(result, expected) << call.name << when;
      }
    }
  }
  std::printf("frame allocation failures injected: %ld\n", failure_points);
  EXPECT_GT(failure_points, 0) << "no call reached the failing allocator";
}

TEST(AllocationFailure, NoResultBlockGivesANullPointer) {
  for (const Call& call : Calls()) {
    FailingFrame_FailAt(0);
    TestIbUtil_FailAt(1);
    const std::string result = RunAndRelease(call, ", ib_util_malloc failing");
    TestIbUtil_FailAt(0);
    EXPECT_EQ(result, "<null>") << call.name;
  }
}

// The long inputs are what makes the test reach the allocator: make sure they still do.
TEST(AllocationFailure, LongTextAllocatesFrameMemory) {
  FailingFrame_FailAt(0);
  const std::string text(1000, 'x');
  char* result = Kl_StrConvUpperWide(text.c_str());
  ASSERT_NE(result, nullptr);
  TestIbUtil_Free(result);
  EXPECT_GT(FailingFrame_Allocations(), 0);
}

}  // namespace
