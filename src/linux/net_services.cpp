// Network service of the Linux layer: NetShareGetInfo at level 502 and NetApiBufferFree, on
// Samba's libnetapi, which runs in a program of its own (kelmar_share_lookup, beside the module).
//
// Samba's client is not fit to run inside a database server: it writes debug output and printf
// calls straight to descriptors 1 and 2 (under a daemonised Firebird those are Firebird's own
// files), creates caches under the home folder, keeps process-global state that is not
// thread-safe, grows its context with every lookup, and has no timeout to set (a host that
// accepts and never answers holds a lookup for 20 s). So every lookup starts the program with
// its descriptors 0-2 on /dev/null and its answer on a pipe, and waits for it at most
// kLookupDeadline: a host that does not answer costs that much and no more, and nothing of
// Samba's stays in the server. Lookups run side by side, within the bounds of lookup_slots.h.
// The program ends itself at the same deadline and as soon as the thread that started it is
// gone, so it never outlives the server.
//
// - libnetapi answers level 2 (which carries the path) but refuses 502, so the program asks for
//   level 2 and the layer hands out a SHARE_INFO_502 of its own: one malloc block holding the
//   record and its UTF-16 texts, which the layer's NetApiBufferFree releases.
// - This computer, by any of its names or addresses, is asked as the empty server name, so
//   every spelling gets the same answer: its shares as paths of this file system, IPC$ with no
//   path, as Windows gives them.
// - Samba's files go to a folder of this process's user that nobody else can enter, under
//   FIREBIRD_TMP (else TMPDIR, else /tmp): kelmar-samba-UID, or when another user has taken that
//   name first, a folder of a name nobody can foresee, removed again when the module goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <ftw.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "lookup_slots.h"
#include "private_folder.h"
#include "win_services.h"

namespace kl::linux_layer {
namespace {

constexpr DWORD kShareLevel = 502;
constexpr NET_API_STATUS kInvalidLevel = 124;       // ERROR_INVALID_LEVEL
constexpr NET_API_STATUS kBadNetPath = 53;          // ERROR_BAD_NETPATH: no answer in time
constexpr NET_API_STATUS kAccessDenied = 5;        // ERROR_ACCESS_DENIED: no private folder
constexpr NET_API_STATUS kServiceUnavailable = 2;   // ERROR_FILE_NOT_FOUND: no lookup program
constexpr std::chrono::milliseconds kLookupDeadline{4000};
constexpr std::size_t kLongestAnswer = 1 << 16;
constexpr int kAnswerFd = 3;  // the program's descriptor for its answer
constexpr DWORD kShareTypeMask = 0xFF;  // STYPE_MASK: the kind of share, without the flags
constexpr DWORD kShareTypeIpc = 3;      // STYPE_IPC
constexpr char kProgramName[] = "kelmar_share_lookup";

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

// Whether a numeric address is this computer's: its loopback address or one of its
// interfaces' (127.0.0.1 only: another address of 127/8 may be a different service).
bool IsOwnAddress(int family, const void* address) {
  if (family == AF_INET) {
    in_addr v4;
    std::memcpy(&v4, address, sizeof v4);
    if (ntohl(v4.s_addr) == INADDR_LOOPBACK) return true;
  } else {
    const in6_addr* v6 = static_cast<const in6_addr*>(address);
    if (IN6_IS_ADDR_LOOPBACK(v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(v6)) return IsOwnAddress(AF_INET, v6->s6_addr + 12);
  }
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool own = false;
  for (const ifaddrs* i = interfaces; i != nullptr && !own; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) continue;
    if (family == AF_INET)
      own = std::memcmp(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, address, 4) == 0;
    else
      own = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, address, 16) == 0;
  }
  freeifaddrs(interfaces);
  return own;
}

// Whether the server name means this computer: empty, localhost, its host name (with or without
// its domain), or an address of its in any form the resolver takes (127.1, [::1]).
bool IsLocalComputer(std::string server) {
  if (server.empty()) return true;
  if (server.size() > 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  // inet_aton takes 127.1 and 0x7f.1 as the resolver does, but also text after a space.
  if (server.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string::npos) {
    in_addr v4;
    if (inet_aton(server.c_str(), &v4) != 0) return IsOwnAddress(AF_INET, &v4);
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, server.c_str(), &v6) == 1) return IsOwnAddress(AF_INET6, &v6);
  if (server.size() > 1 && server.back() == '.') server.pop_back();
  if (EqualsIgnoringAsciiCase(server, "localhost")) return true;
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

// The share record as the lookup program reports it; a null text is one the share lacks.
struct ShareAnswer {
  NET_API_STATUS status = kBadNetPath;
  DWORD type = 0, permissions = 0, max_uses = 0, current_uses = 0;
  const char* texts[3] = {};  // name, remark, path: into the answer's bytes
};

// A SHARE_INFO_502 in one block with its texts behind it (path null: no path); null when
// memory runs out.
SHARE_INFO_502* NewShareRecord(const ShareAnswer& answer, const char* path) {
  const char* texts[] = {answer.texts[0], answer.texts[1], path};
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
  record->shi502_type = answer.type;
  record->shi502_permissions = answer.permissions;
  record->shi502_max_uses = answer.max_uses;
  record->shi502_current_uses = answer.current_uses;
  return record;
}

// "status type permissions max_uses current_uses\n", then three texts, each a flag byte ('1'
// present) and NUL-terminated UTF-8. False for anything else.
bool ParseAnswer(const std::string& bytes, ShareAnswer& answer) {
  const std::size_t line_end = bytes.find('\n');
  if (line_end == std::string::npos) return false;
  unsigned long numbers[5];
  const char* cursor = bytes.c_str();
  for (unsigned long& number : numbers) {
    char* end = nullptr;
    errno = 0;
    number = std::strtoul(cursor, &end, 10);
    if (end == cursor || errno != 0 || number > 0xFFFFFFFFul) return false;
    cursor = end;
  }
  if (cursor != bytes.c_str() + line_end) return false;
  std::size_t at = line_end + 1;
  for (const char*& text : answer.texts) {
    if (at >= bytes.size() || (bytes[at] != '0' && bytes[at] != '1')) return false;
    const bool present = bytes[at] == '1';
    const std::size_t nul = bytes.find('\0', at + 1);
    if (nul == std::string::npos) return false;
    text = present ? bytes.c_str() + at + 1 : nullptr;
    at = nul + 1;
  }
  answer.status = static_cast<NET_API_STATUS>(numbers[0]);
  answer.type = static_cast<DWORD>(numbers[1]);
  answer.permissions = static_cast<DWORD>(numbers[2]);
  answer.max_uses = static_cast<DWORD>(numbers[3]);
  answer.current_uses = static_cast<DWORD>(numbers[4]);
  return at == bytes.size();
}

// The lookup program beside this module (the UDF or UDR folder); empty when this module's
// file cannot be told.
const std::string& LookupProgram() {
  static const std::string program = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LookupProgram), &info) == 0 || info.dli_fname == nullptr)
      return std::string();
    std::string path(info.dli_fname);
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + kProgramName;
  }();
  return program;
}

// The folder under which Samba's files go: the server's temporary folder.
std::string StateBase() {
  for (const char* name : {"FIREBIRD_TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
  }
  return "/tmp";
}

int RemoveEntry(const char* path, const struct stat*, int type, FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

// The private folder for Samba's files, made at the first lookup that needs it. The usual name,
// kelmar-samba-UID, is kept between runs of the server; where another user has taken that name
// in a shared temporary folder, a folder of a name of mkdtemp's is made instead and removed,
// with what Samba left in it, when the module is unloaded or the process exits.
class StateFolder {
 public:
  StateFolder() = default;
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;
  ~StateFolder() {
    if (made_for_this_process_) nftw(path_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  // Empty when no folder can be made (the base is missing or not writable); tried again then.
  std::string Path() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty() && IsPrivateFolder(path_.c_str())) return path_;
    path_.clear();
    const std::string usual = StateBase() + "/kelmar-samba-" + std::to_string(geteuid());
    made_for_this_process_ = false;
    if ((mkdir(usual.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateFolder(usual.c_str())) {
      path_ = usual;
      return path_;
    }
    std::string unique = usual + "-XXXXXX";
    if (mkdtemp(&unique[0]) != nullptr && IsPrivateFolder(unique.c_str())) {
      path_ = unique;
      made_for_this_process_ = true;
    }
    return path_;
  }

 private:
  std::mutex mutex_;
  std::string path_;
  bool made_for_this_process_ = false;
};

StateFolder& TheStateFolder() {
  static StateFolder folder;
  return folder;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The spawn settings of one run, released on every path.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool initialized = false;
  bool ready = false;
  explicit SpawnSettings(int answer_fd) {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    initialized = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The server's signal mask and handlers are not the program's; no descriptor of the
    // server's but the answer pipe reaches it.
    ready = posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, answer_fd, kAnswerFd) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerFd + 1) == 0;
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    if (!initialized) return;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

// Waits for the program's exit; it was killed first when the deadline passed. A server that
// reaps children itself may have taken it already (ECHILD).
void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads the answer until the program closes its end, at most until the deadline; false when
// the deadline passed or the answer is too long.
bool ReadAnswer(int fd, std::chrono::steady_clock::time_point deadline, std::string& bytes) {
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait_for{fd, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return n == 0;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kLongestAnswer) return false;
  }
}

ShareAnswer Failure(NET_API_STATUS status) {
  ShareAnswer answer;
  answer.status = status;
  return answer;
}

// One lookup by the program: its answer, or kBadNetPath when none came in time or no slot was
// free. An empty server is this computer.
ShareAnswer RunLookup(const std::string& server, const std::string& share, std::string& bytes) {
  const std::string& program = LookupProgram();
  if (program.empty() || access(program.c_str(), X_OK) != 0) return Failure(kServiceUnavailable);
  const std::string folder = TheStateFolder().Path();
  if (folder.empty()) return Failure(kAccessDenied);
  LookupSlot slot(server);
  if (!slot.Held()) return Failure(kBadNetPath);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Failure(ERROR_NOT_ENOUGH_MEMORY);
  Descriptor reader(ends[0]), writer(ends[1]);
  // dup2 onto the same number would keep close-on-exec: the write end must not be 3.
  if (writer.Get() == kAnswerFd) writer.Reset(fcntl(writer.Get(), F_DUPFD_CLOEXEC, kAnswerFd + 1));
  if (writer.Get() < 0) return Failure(ERROR_NOT_ENOUGH_MEMORY);
  const SpawnSettings settings(writer.Get());
  if (!settings.ready) return Failure(ERROR_NOT_ENOUGH_MEMORY);
  std::string parent = std::to_string(getpid());
  std::string deadline_ms = std::to_string(kLookupDeadline.count());
  char* const argv[] = {const_cast<char*>(kProgramName), &parent[0], &deadline_ms[0],
                        const_cast<char*>(folder.c_str()), const_cast<char*>(server.c_str()),
                        const_cast<char*>(share.c_str()), nullptr};
  char path_setting[] = "PATH=/usr/bin:/bin";
  char* const environment[] = {path_setting, nullptr};
  const auto deadline = std::chrono::steady_clock::now() + kLookupDeadline;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv,
                  environment) != 0) return Failure(kServiceUnavailable);
  writer.Reset();
  ShareAnswer answer;
  // A stopping server has killed the program or kills it now: its pipe closes.
  slot.Watch(pid);
  const bool answered = ReadAnswer(reader.Get(), deadline, bytes);
  slot.Unwatch();
  if (!answered) kill(pid, SIGKILL);
  Reap(pid);
  if (!answered || !ParseAnswer(bytes, answer)) answer = ShareAnswer{};
  return answer;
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
  // Program arguments end at a NUL: a name holding one is no name libnetapi could be given.
  if (server.find('\0') != std::string::npos || share.find('\0') != std::string::npos)
    return ERROR_INVALID_PARAMETER;

  const bool local = IsLocalComputer(server);
  if (local) server.clear();
  std::string bytes;
  const ShareAnswer answer = RunLookup(server, share, bytes);
  if (answer.status != NERR_Success) return answer.status;
  const char* reported = answer.texts[2];
  // Samba gives IPC$ a folder of its own; Windows gives it an empty path.
  if (local && (answer.type & kShareTypeMask) == kShareTypeIpc) reported = "";
  std::string path;
  if (reported != nullptr) path = local ? UnixPath(reported) : std::string(reported);
  SHARE_INFO_502* record = NewShareRecord(answer, reported != nullptr ? path.c_str() : nullptr);
  if (record == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *buffer = reinterpret_cast<LPBYTE>(record);
  return NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
  std::free(buffer);
  return NERR_Success;
}
