#include "fuzz_support.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "test_ib_util.h"

namespace kl_fuzz {
namespace {

struct Choice {
  const char* name;
  const char* codeset;
  locale_t locale;
};

// The locales are made once (LOCPATH points at the setup's build/locales); a locale that cannot
// be made stops the run, so an input never runs under a different code page than it chose.
std::vector<Choice>& Choices() {
  static std::vector<Choice>* choices = [] {
    auto* made = new std::vector<Choice>{{"en_US.UTF-8", "UTF-8", nullptr},
                                         {"ja_JP.WINDOWS-31J", "WINDOWS-31J", nullptr},
                                         {"en_US.CP1252", "CP1252", nullptr},
                                         {"C", "ANSI_X3.4-1968", nullptr}};
    for (Choice& choice : *made) {
      choice.locale = newlocale(LC_CTYPE_MASK, choice.name, static_cast<locale_t>(0));
      if (choice.locale == static_cast<locale_t>(0) ||
          std::strcmp(nl_langinfo_l(CODESET, choice.locale), choice.codeset) != 0) {
        std::fprintf(stderr, "fuzz: locale %s is missing (LOCPATH=%s); run scripts/setup.sh\n",
                     choice.name, std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
        std::abort();
      }
    }
    return made;
  }();
  return *choices;
}

}  // namespace

void SelectLocale(std::uint8_t choice) {
  const Choice& chosen = Choices()[choice % Choices().size()];
  uselocale(chosen.locale);
  setenv("LC_ALL", chosen.name, 1);
}

void Fail(const char* name, const char* what) {
  std::fprintf(stderr, "fuzz: %s: %s (LC_CTYPE codeset %s)\n", name, what, nl_langinfo(CODESET));
  std::abort();
}

std::string CheckCall(TextFunction function, const char* name, const std::uint8_t* text,
                      std::size_t size) {
  std::vector<char> argument(text, text + size);
  argument.push_back('\0');
  const std::vector<char> before = argument;
  const long outstanding = TestIbUtil_Outstanding();

  char* result = function(argument.data());
  if (result == nullptr) Fail(name, "null result while memory was available");
  if (argument != before) Fail(name, "the argument bytes changed");
  const long block_size = TestIbUtil_LastSize();
  if (block_size < 1) Fail(name, "no result block size recorded");
  const std::size_t length = static_cast<std::size_t>(block_size) - 1;
  // ASan stops a read past the block; the text ends at its last byte and nowhere before.
  if (result[length] != '\0') Fail(name, "the result block is not NUL-terminated");
  if (std::memchr(result, '\0', length) != nullptr) Fail(name, "a NUL inside the result");
  std::string text_of_result(result, length);
  TestIbUtil_Free(result);
  if (TestIbUtil_Outstanding() != outstanding) Fail(name, "result blocks left outstanding");
  return text_of_result;
}

}  // namespace kl_fuzz
