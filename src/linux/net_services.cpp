// Network service of the Linux layer: NetShareGetInfo at level 502 and NetApiBufferFree, on
// Samba's libnetapi.
//
// - libnetapi answers level 2 (which carries the path) but refuses 502, so the layer asks for
//   level 2 and hands out a SHARE_INFO_502 of its own: one malloc block holding the record and
//   its UTF-16 texts, which the layer's NetApiBufferFree releases. libnetapi's own buffer never
//   leaves the layer.
// - Client configuration: Samba's built-in path (the system smb.conf), as every Samba client on
//   the machine uses it; nothing here points libnetapi elsewhere.
// - Credentials: always guest (empty user and password), replacing whatever libnetapi guessed
//   from the environment at start, so it never prompts on the terminal; the layer reads no secret.
// - libnetapi keeps process-global state and is not thread-safe: one context for the process,
//   made on first use (and remade now and then, see kLookupsPerContext), and every libnetapi
//   call made under one mutex.
// - libnetapi has no timeout to set: a host that drops the connection attempt costs a lookup
//   about 5 s, one that accepts TCP and never answers about 20 s, and through the mutex every
//   other lookup waits as long. A refused connection fails at once.
#include <unicode/ustring.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "samba_netapi.h"
#include "win_services.h"

namespace kl::linux_layer {
namespace {

constexpr DWORD kShareLevel = 502;
constexpr DWORD kSambaShareLevel = 2;
constexpr NET_API_STATUS kInvalidLevel = 124;  // ERROR_INVALID_LEVEL

// The UTF-8 form of a NUL-terminated UTF-16 name; false for text that is not UTF-16.
bool ToUtf8(LPCWSTR text, std::string& utf8) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text, -1, &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return false;
  utf8.assign(static_cast<std::size_t>(length), '\0');
  error = U_ZERO_ERROR;
  u_strToUTF8(&utf8[0], length, nullptr, text, -1, &error);
  return U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING;
}

// UTF-16 units of a UTF-8 text from libnetapi, without the NUL; bytes that are not UTF-8 read
// as U+FFFD. written null: only the count.
int32_t FromUtf8(const char* text, WCHAR* written, int32_t capacity) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(written, capacity, &units, text, -1, 0xFFFD, nullptr, &error);
  if (written == nullptr && error == U_BUFFER_OVERFLOW_ERROR) error = U_ZERO_ERROR;
  return U_SUCCESS(error) ? units : -1;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  const std::size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether the server name means this computer, whose shares are paths of this file system.
bool IsLocalComputer(const std::string& server) {
  if (server.empty()) return true;
  for (const char* name : {"localhost", "127.0.0.1", "::1"})
    if (EqualsIgnoringAsciiCase(server, name)) return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  if (EqualsIgnoringAsciiCase(server, host)) return true;
  if (char* dot = std::strchr(host, '.')) {
    *dot = '\0';
    return EqualsIgnoringAsciiCase(server, host);
  }
  return false;
}

// Samba shows a share at /srv/data as C:\srv\data; this computer's own shares are given back
// as the Unix path.
std::string UnixPath(const char* reported) {
  std::string path(reported);
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!drive) return path;
  path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty()) path = "/";
  return path;
}

// A SHARE_INFO_502 in one block with its texts behind it (path null: no path); null when
// memory runs out.
SHARE_INFO_502* NewShareRecord(const samba::ShareInfo2& info, const char* path) {
  const char* texts[] = {info.netname, info.remark, path};
  int32_t units[3];
  std::size_t bytes = sizeof(SHARE_INFO_502);
  for (int i = 0; i < 3; ++i) {
    units[i] = texts[i] != nullptr ? FromUtf8(texts[i], nullptr, 0) : -1;
    if (units[i] >= 0) bytes += (static_cast<std::size_t>(units[i]) + 1) * sizeof(WCHAR);
  }
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  SHARE_INFO_502* record = static_cast<SHARE_INFO_502*>(block);
  *record = SHARE_INFO_502{};
  WCHAR* next = reinterpret_cast<WCHAR*>(record + 1);
  LPWSTR* fields[] = {&record->shi502_netname, &record->shi502_remark, &record->shi502_path};
  for (int i = 0; i < 3; ++i) {
    if (units[i] < 0) continue;
    FromUtf8(texts[i], next, units[i]);
    next[units[i]] = 0;
    *fields[i] = next;
    next += units[i] + 1;
  }
  record->shi502_type = info.type;
  record->shi502_permissions = info.permissions;
  record->shi502_max_uses = info.max_uses;
  record->shi502_current_uses = info.current_uses;
  return record;
}

// libnetapi's buffer, given back to libnetapi once, also when an exception passes.
struct SambaBufferFree {
  void operator()(std::uint8_t* buffer) const { samba::NetApiBufferFree(buffer); }
};
using SambaBuffer = std::unique_ptr<std::uint8_t, SambaBufferFree>;

// libnetapi's connection code reports failures with printf on stdout (and a failing start with
// fprintf on stderr); the host's standard streams are not the module's to write. While
// libnetapi runs, always under the client mutex, both streams point at /dev/null.
class QuietStdio {
 public:
  QuietStdio() : out_(stdout), err_(stderr) {
    if (FILE* sink = Sink()) {
      stdout = sink;
      stderr = sink;
    }
  }
  ~QuietStdio() {
    if (FILE* sink = Sink()) std::fflush(sink);
    stdout = out_;
    stderr = err_;
  }
  QuietStdio(const QuietStdio&) = delete;
  QuietStdio& operator=(const QuietStdio&) = delete;

 private:
  static FILE* Sink() {
    static FILE* const sink = std::fopen("/dev/null", "we");
    return sink;
  }
  FILE* out_;
  FILE* err_;
};

std::mutex& ClientMutex() {
  static std::mutex mutex;
  return mutex;
}

// libnetapi keeps a few bytes on its context for every lookup (112 here, failures included)
// until the context is freed, so a context serves this many lookups and is then made anew; the
// next lookup opens its connection again (about 20 ms to the local smbd).
constexpr unsigned kLookupsPerContext = 1000;

samba::Context* OpenContext() {
  samba::Context* context = nullptr;
  if (samba::libnetapi_init(&context) != 0 || context == nullptr) return nullptr;
  samba::libnetapi_set_debuglevel(context, "0");
  // Guest, always: with no user set libnetapi asks for a password on the terminal.
  if (samba::libnetapi_set_username(context, "") != 0 ||
      samba::libnetapi_set_password(context, "") != 0) {
    samba::libnetapi_free(context);
    return nullptr;
  }
  return context;
}

// The process's libnetapi context for one more lookup, made on first use; null if libnetapi
// cannot start (tried again on the next lookup). Called with the client mutex held.
samba::Context* ContextForLookup() {
  static samba::Context* context = nullptr;
  static unsigned lookups = 0;
  if (context != nullptr && lookups >= kLookupsPerContext) {
    samba::libnetapi_free(context);
    context = nullptr;
  }
  if (context == nullptr) {
    context = OpenContext();
    lookups = 0;
  }
  if (context != nullptr) ++lookups;
  return context;
}

}  // namespace
}  // namespace kl::linux_layer

NET_API_STATUS NetShareGetInfo(LPWSTR serverName, LPWSTR shareName, DWORD level, LPBYTE* buffer) {
  using namespace kl::linux_layer;
  if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (level != kShareLevel) return kInvalidLevel;
  if (shareName == nullptr) return ERROR_INVALID_PARAMETER;
  std::string server, share;
  if (serverName != nullptr && !ToUtf8(serverName, server)) return ERROR_INVALID_PARAMETER;
  if (!ToUtf8(shareName, share)) return ERROR_INVALID_PARAMETER;
  // Windows also takes a server as \\name; libnetapi only as name.
  if (server.size() > 2 && server[0] == '\\' && server[1] == '\\') server.erase(0, 2);

  std::lock_guard<std::mutex> lock(ClientMutex());
  QuietStdio quiet;
  if (ContextForLookup() == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::uint8_t* received = nullptr;
  const NET_API_STATUS status = samba::NetShareGetInfo(
      server.empty() ? nullptr : server.c_str(), share.c_str(), kSambaShareLevel, &received);
  const SambaBuffer samba_buffer(received);
  if (status != NERR_Success) return status;
  if (samba_buffer == nullptr) return ERROR_INVALID_PARAMETER;  // success without a record
  const auto& info = *reinterpret_cast<const samba::ShareInfo2*>(samba_buffer.get());
  std::string path;
  if (info.path != nullptr)
    path = IsLocalComputer(server) ? UnixPath(info.path) : std::string(info.path);
  SHARE_INFO_502* record = NewShareRecord(info, info.path != nullptr ? path.c_str() : nullptr);
  if (record == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *buffer = reinterpret_cast<LPBYTE>(record);
  return NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
  std::free(buffer);
  return NERR_Success;
}
