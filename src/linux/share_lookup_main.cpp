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
// mode 0700 and refused when it is not ours alone; the client's smb.conf is written there too. SERVER is empty for this computer. Names are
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

// libsamba-util: the smb.conf every Samba library reads. Exported, declared in no installed header.
extern "C" const char* get_dyn_CONFIGFILE(void);
extern "C" const char* set_dyn_CONFIGFILE(const char* path);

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

// The client reads a configuration of its own, FOLDER/smb.conf: the system's smb.conf (its client
// settings: workgroup, protocols, name resolution) and then, since a later setting wins, every
// place Samba's client would write pointed into the private folder. No panic action runs a
// program of smb.conf's. The file is the same for every lookup: written under a name of this
// process's, then renamed over, so lookups side by side never read half a file.
bool PointSambaAt(const std::string& folder) {
  const std::string config = folder + "/smb.conf";
  std::string text = "# Written by kelmar_share_lookup for every lookup.\n[global]\n";
  const char* system = get_dyn_CONFIGFILE();
  if (system != nullptr && access(system, R_OK) == 0)
    text += std::string("include = ") + system + "\n[global]\n";
  for (const char* name : {"lock directory", "state directory", "cache directory", "private dir",
                           "ncalrpc dir", "pid directory"})
    text += std::string(name) + " = " + folder + "\n";
  text += "log file = " + folder + "/log\nlog level = 0\npanic action =\n";

  const std::string partial = config + "." + std::to_string(getpid());
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written || rename(partial.c_str(), config.c_str()) != 0) {
    unlink(partial.c_str());
    return false;
  }
  set_dyn_CONFIGFILE(config.c_str());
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
