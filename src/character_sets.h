// Firebird's character sets (RDB$CHARACTER_SETS) and the Windows code pages their text is in.
#ifndef KL_CHARACTER_SETS_H
#define KL_CHARACTER_SETS_H

#include <cstddef>

#include "platform.h"

namespace kl {

struct CharacterSet {
  unsigned id;
  const char* name;
  bool has_code_page;  // false: no Windows code page holds the set's text
  UINT code_page;      // CP_THREAD_ACP for NONE and OCTETS, which carry no character set
  unsigned bytes_per_character;  // the most bytes the server reserves for one character
  // Whether the server refuses a value of more characters than declared that fits the declared
  // bytes (UTF8, GBK, CP943C, GB18030); the older multi-byte sets count bytes only.
  bool counts_characters;
};

// The set of an id; null for an id the module does not know.
const CharacterSet* CharacterSetOf(unsigned id);

// The number of characters of text in the code page: UTF-16 units that are no trail surrogate.
std::size_t CharacterCount(const char* text, std::size_t length, UINT code_page);

}  // namespace kl

#endif
