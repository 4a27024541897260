// kelmar_share_lookup: one share lookup through Samba's libnetapi, in a process of its own.
//
//   kelmar_share_lookup STATE_BASE SERVER SHARE      (the answer goes to file descriptor 3)
//
// The network service of the Linux layer starts this program for every lookup, so that nothing
// Samba's client does reaches the database server: its debug output and printf calls go to this
// process's /dev/null descriptors, its files (gencache, secrets, lock files) to a private folder,
// its process-global state and any abort stay here, and a host that never answers costs the
// server no more than the deadline after which the service kills this process.
//
// STATE_BASE is the folder under which Samba's state goes: STATE_BASE/kelmar-samba-UID, made with
// mode 0700 and refused when it is not ours alone. SERVER is empty for this computer. Names are
// UTF-8. The answer is one line of numbers, "status type permissions max_uses current_uses", then
// the share's name, remark and path, each a flag byte ('1' present, '0' null) and a NUL-terminated
// UTF-8 text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// netapi.h uses the fixed-width types without including their header.
#include <cstdint>
#include <netapi.h>

// libsmbconf: a parameter that wins over smb.conf and is kept across the loads libnetapi_init
// makes. Exported by the library, declared in no installed header.
extern "C" bool lp_set_cmdline(const char* name, const char* value);

namespace {

constexpr int kAnswerFd = 3;
constexpr std::uint32_t kSambaShareLevel = 2;  // libnetapi refuses 502; 2 carries the path
constexpr std::uint32_t kAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kNotEnoughMemory = 8;

// STATE_BASE/kelmar-samba-UID, made when missing; empty when it exists but is not a folder of
// this user's that nobody else may enter (another user's folder, or a link planted in /tmp).
std::string PrivateFolder(const char* base) {
  std::string folder = std::string(base) + "/kelmar-samba-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0)
    return {};
  return folder;
}

// Every place Samba's client would write goes into the private folder, whatever smb.conf says:
// command-line parameters win over the file. No panic action runs a program of smb.conf's.
bool PointSambaAt(const std::string& folder) {
  const std::string log = folder + "/log";
  const std::pair<const char*, const char*> settings[] = {
      {"lock directory", folder.c_str()},  {"state directory", folder.c_str()},
      {"cache directory", folder.c_str()}, {"private dir", folder.c_str()},
      {"ncalrpc dir", folder.c_str()},     {"pid directory", folder.c_str()},
      {"log file", log.c_str()},           {"log level", "0"},
      {"panic action", ""},
  };
  for (const auto& [name, value] : settings)
    if (!lp_set_cmdline(name, value)) return false;
  return true;
}

void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(kAnswerFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void AppendText(std::string& answer, const char* text) {
  answer += text != nullptr ? '1' : '0';
  if (text != nullptr) answer += text;
  answer += '\0';
}

int Answer(std::uint32_t status, const SHARE_INFO_2* info = nullptr) {
  const SHARE_INFO_2 none{};
  if (info == nullptr) info = &none;
  std::string answer = std::to_string(status) + ' ' + std::to_string(info->shi2_type) + ' ' +
                       std::to_string(info->shi2_permissions) + ' ' + std::to_string(info->shi2_max_uses) +
                       ' ' + std::to_string(info->shi2_current_uses) + '\n';
  AppendText(answer, info->shi2_netname);
  AppendText(answer, info->shi2_remark);
  AppendText(answer, info->shi2_path);
  WriteAll(answer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || fcntl(kAnswerFd, F_GETFD) < 0) return 2;
  umask(077);
  const std::string folder = PrivateFolder(argv[1]);
  if (folder.empty() || chdir(folder.c_str()) != 0) return Answer(kAccessDenied);
  // Samba falls back to files under HOME when a folder of its own is not writable.
  setenv("HOME", folder.c_str(), 1);
  if (!PointSambaAt(folder)) return Answer(kNotEnoughMemory);

  libnetapi_ctx* context = nullptr;
  if (libnetapi_init(&context) != 0 || context == nullptr) return Answer(kNotEnoughMemory);
  libnetapi_set_debuglevel(context, "0");
  // Guest, always: with no user set libnetapi asks for a password on the terminal.
  if (libnetapi_set_username(context, "") != 0 ||
      libnetapi_set_password(context, "") != 0)
    return Answer(kInvalidParameter);

  const char* server = argv[2][0] != '\0' ? argv[2] : nullptr;  // null: this computer
  std::uint8_t* buffer = nullptr;
  const std::uint32_t status = NetShareGetInfo(server, argv[3], kSambaShareLevel, &buffer);
  if (status != 0) return Answer(status);
  if (buffer == nullptr) return Answer(kInvalidParameter);  // success without a record
  Answer(0, reinterpret_cast<const SHARE_INFO_2*>(buffer));
  NetApiBufferFree(buffer);
  libnetapi_free(context);
  return 0;
}
