// Linux stand-in for the Windows services the module uses, with the Windows names, types and
// contracts, so the module's code reads the same on both platforms. Text services are built on
// ICU; the network service on Samba's client library. Everything here is internal to the module.
#ifndef KL_LINUX_WIN_SERVICES_H
#define KL_LINUX_WIN_SERVICES_H

#include <cstdint>

#ifndef WINAPI
#define WINAPI  // one calling convention on Linux x86_64
#endif

using BYTE = unsigned char;
using WCHAR = char16_t;  // UTF-16 unit, as on Windows
using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using LCID = DWORD;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;
using LPBYTE = BYTE*;
using LPVOID = void*;
using NET_API_STATUS = DWORD;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD LCMAP_HALFWIDTH = 0x00400000;
constexpr DWORD LCMAP_FULLWIDTH = 0x00800000;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr NET_API_STATUS NERR_Success = 0;

// Code page conversions. CP_ACP and CP_THREAD_ACP are the codeset of the calling thread's
// LC_CTYPE locale; CP_UTF8 is UTF-8. Flags other than 0 are refused. With a null or zero-sized
// destination the needed size is returned. 0 means failure (see GetLastError).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceCount,
                        LPWSTR destination, int destinationCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceCount,
                        LPSTR destination, int destinationCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);

// In-place case mapping; the count of bytes or units never changes. Returns the count.
DWORD CharUpperBuffA(LPSTR text, DWORD length);
DWORD CharLowerBuffA(LPSTR text, DWORD length);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);

// The user's default locale, from the environment (LC_ALL, LC_CTYPE, LANG), on every call.
LCID GetUserDefaultLCID();
// Width mapping (LCMAP_HALFWIDTH or LCMAP_FULLWIDTH) in the code page of the locale.
int LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int sourceCount, LPSTR destination,
                 int destinationCount);
// The same on UTF-16 text; a half-width mapping can write two units for one.
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int sourceCount, LPWSTR destination,
                 int destinationCount);

DWORD GetLastError();

struct SHARE_INFO_502 {
  LPWSTR shi502_netname;
  DWORD shi502_type;
  LPWSTR shi502_remark;
  DWORD shi502_permissions;
  DWORD shi502_max_uses;
  DWORD shi502_current_uses;
  LPWSTR shi502_path;
  LPWSTR shi502_passwd;
  DWORD shi502_reserved;
  void* shi502_security_descriptor;
};
using PSHARE_INFO_502 = SHARE_INFO_502*;

NET_API_STATUS NetShareGetInfo(LPWSTR serverName, LPWSTR shareName, DWORD level, LPBYTE* buffer);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);

#endif
