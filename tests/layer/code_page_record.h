// The record of the Windows ANSI code pages (tests/data/windows_code_pages.tar.xz, unpacked into
// the build tree; KELMAR_CODE_PAGE_DATA names the file) and a thread locale per code page.
#ifndef KL_TEST_CODE_PAGE_RECORD_H
#define KL_TEST_CODE_PAGE_RECORD_H

#include <locale.h>

#include <map>
#include <string>
#include <vector>

namespace kl_test {

struct CodePageRecord {
  unsigned number = 0;
  std::string codeset;  // glibc's name
  std::string locale;   // a locale of build/locales in that codeset
  bool lead[256] = {};
  char16_t single[256] = {};  // each byte alone
  bool single_valid[256] = {};
  std::map<unsigned, char16_t> pairs;  // valid pairs: lead << 8 | trail -> unit
  std::vector<unsigned> written;  // per unit: the byte key Windows writes

  // What Windows writes for the unit.
  std::string Written(unsigned unit) const;
};

std::vector<unsigned> RecordedCodePages();
// The record of a code page; empty when there is none.
const CodePageRecord& RecordOf(unsigned number);

// The calling thread in a locale (LC_CTYPE) and LC_ALL naming it, both undone on destruction.
class ThreadLocale {
 public:
  explicit ThreadLocale(const std::string& name);
  ~ThreadLocale();
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool active() const { return locale_ != static_cast<locale_t>(0); }

 private:
  locale_t locale_;
  std::string saved_lc_all_;
  bool had_lc_all_;
};

std::string HexBytes(const std::string& bytes);

}  // namespace kl_test

#endif
