// What the width services must give in a code page: the text decoded, its units mapped by
// LCMapStringW and encoded again, the three passes the layer's own maps stand for.
#ifndef KELMAR_TESTS_LAYER_WIDTH_PASSES_H
#define KELMAR_TESTS_LAYER_WIDTH_PASSES_H

#include <string>
#include <vector>

#include "linux/code_pages.h"
#include "platform.h"

inline std::string WidthThroughUnits(kl::linux_layer::CodePage& page, DWORD flag, const std::string& text) {
  std::vector<WCHAR> units(text.size());
  const int count = kl::linux_layer::DecodeBytes(page, text.data(), text.size(), units.data(), units.size());
  std::vector<WCHAR> mapped(units.size() * 2);
  const int mapped_count =
      LCMapStringW(GetUserDefaultLCID(), flag, units.data(), count, mapped.data(), static_cast<int>(mapped.size()));
  std::string bytes(static_cast<std::size_t>(mapped_count) * 4, '#');  // at most four bytes a unit
  const int written =
      kl::linux_layer::EncodeUnits(page, mapped.data(), static_cast<std::size_t>(mapped_count), &bytes[0], bytes.size());
  bytes.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return bytes;
}

#endif
