/*
 * Finds the module beside the running test program, loads it on the first call to Module() and
 * hands out its entry points as typed function pointers. CallText copies a result's bytes into a
 * string before the owning block is released through TestIbUtil_Free, which keeps the outstanding
 * count in step. The code page and hex helpers work without the module.
 */
#include "kelmar_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_ib_util.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <langinfo.h>
#include <unistd.h>
#endif

namespace {

// Keeps the trailing separator so a file name can be appended directly. With no separator found,
// npos + 1 wraps to 0 and the folder is empty.
std::string ProgramFolder() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
#else
  char path[4096];
  // readlink adds no terminating null, so the returned length bounds the string; a failure (-1)
  // gives an empty one.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  std::string folder(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  return folder.substr(0, folder.find_last_of('/') + 1);
#endif
}

template <class Function>
Function Bind(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
#else
  return reinterpret_cast<Function>(dlsym(handle, name));
#endif
}

KelmarModule LoadModule() {
#if defined(_WIN32)
  const std::string path = ProgramFolder() + "fb_udf_kelmar.dll";
  void* handle = LoadLibraryA(path.c_str());
#else
  const std::string path = ProgramFolder() + "fb_udf_kelmar.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    std::abort();
  }
  // The handle is never closed, so these pointers stay valid until the program ends.
  KelmarModule module{};
  module.get_share_path = Bind<ShareFunction>(handle, "Kl_GetSharePath");
  module.lower_case = Bind<TextFunction>(handle, "Kl_LowerCase");
  module.upper_case = Bind<TextFunction>(handle, "Kl_UpperCase");
  module.lower_wide = Bind<TextFunction>(handle, "Kl_StrConvLowerWide");
  module.upper_wide = Bind<TextFunction>(handle, "Kl_StrConvUpperWide");
  module.full_width = Bind<TextFunction>(handle, "Kl_StrConvWide");
  module.half_width = Bind<TextFunction>(handle, "Kl_StrConvHalf");
  return module;
}

}  // namespace

const KelmarModule& Module() {
  static const KelmarModule module = LoadModule();
  return module;
}

void ResultBlockFree::operator()(char* block) const { TestIbUtil_Free(block); }

std::string CallText(TextFunction function, const char* argument) {
  ResultBlock result(function(argument));
  if (!result) return "<null>";
  return std::string(result.get());
}

unsigned ActiveCodePage() {
#if defined(_WIN32)
  return GetACP();
#else
  // The module reads the C locale's ASCII as UTF-8.
  const char* codeset = nl_langinfo(CODESET);
  struct Known {
    const char* codeset;
    unsigned code_page;
  };
  static const Known kKnown[] = {{"UTF-8", 65001},      {"CP1252", 1252},   {"WINDOWS-31J", 932},
                                 {"ANSI_X3.4-1968", 65001}, {"EUC-JP", 20932}, {"ISO-8859-1", 28591},
                                 {"ISO-8859-5", 28595}};
  // The match is exact and case-sensitive; a codeset outside the table gives 0.
  for (const Known& known : kKnown)
    if (std::strcmp(codeset, known.codeset) == 0) return known.code_page;
  return 0;
#endif
}

std::string Hex(const std::string& bytes) {
  std::string text;
  // Two hex digits, a space and the terminating null fill all four chars.
  char digits[4];
  // Reading as unsigned char keeps byte 0xe9 positive, so it prints as "e9".
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}
