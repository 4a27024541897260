// Test program start: takes the locale from the environment as the Firebird server does, and
// checks it is the one the test run asked for (KELMAR_EXPECT_CODE_PAGE), so a missing locale
// cannot pass as a different one.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "kelmar_module.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (const char* expected = std::getenv("KELMAR_EXPECT_CODE_PAGE")) {
    const unsigned active = ActiveCodePage();
    if (active != static_cast<unsigned>(std::strtoul(expected, nullptr, 10))) {
      std::fprintf(stderr, "active code page %u, expected %s: is the locale installed?\n", active,
                   expected);
      return 2;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
