// kelmar_share_lookup: one share lookup through Samba's libnetapi, in a process of its own.
//
//   kelmar_share_lookup PARENT DEADLINE_MS STATE SERVER SHARE   (the answer goes to descriptor 3)
//
// The network service of the Linux layer starts this program for every lookup, so that nothing
// Samba's client does reaches the database server: its debug output and printf calls go to this
// process's /dev/null descriptors, its files (gencache, lock files) to a private folder, its
// process-global state and any abort stay here, and a host that never answers costs the server
// no more than the deadline after which the service kills this process.
//
// PARENT is the pid of the server that started it: the program ends when the thread that started
// it is gone, or at once when PARENT already is. DEADLINE_MS ends it in any case. STATE is the
// private folder for Samba's files (the server made it; refused when it is not ours alone), where
// the client's smb.conf is written too. SERVER is empty for this computer. Names are UTF-8.
//
// The lookup uses no credential of the account it runs as: an anonymous session, Kerberos off
// for the session and in the configuration, no credential cache, keytab or krb5.conf of the
// system's, none of the system's smb.conf (which might name a realm, a machine account or a
// password backend), and no secrets file (the private folder holds none).
//
// The answer is one line of numbers, "status type permissions max_uses current_uses", then the
// share's name, remark and path, each a flag byte ('1' present, '0' null) and a NUL-terminated
// UTF-8 text.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// netapi.h uses the fixed-width types without including their header.
#include <cstdint>
#include <netapi.h>

#include "private_folder.h"

// libsamba-util: the smb.conf every Samba library reads. Exported, declared in no installed header.
extern "C" const char* set_dyn_CONFIGFILE(const char* path);
// libsamba-credentials, whose header is C only and clashes with netapi.h; the enumerations are
// passed as the ints they are.
extern "C" cli_credentials* cli_credentials_init_anon(void* memory_context);
extern "C" bool cli_credentials_set_kerberos_state(cli_credentials* credentials, int use_kerberos,
                                                   int obtained);

namespace {

using kl::linux_layer::IsPrivateFolder;

constexpr int kAnswerFd = 3;
constexpr std::uint32_t kSambaShareLevel = 2;  // libnetapi refuses 502; 2 carries the path
constexpr std::uint32_t kAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kNotEnoughMemory = 8;
constexpr int kKerberosDisabled = 0;    // CRED_USE_KERBEROS_DISABLED
constexpr int kObtainedSpecified = 6;   // CRED_SPECIFIED: wins over smb.conf and the environment

// Ends this process with the thread of the server that started it, or now when the server is
// already gone, and in any case at the deadline (SIGALRM's default action; CPU time too).
bool BoundLifetime(const char* parent, const char* deadline_ms) {
  char* end = nullptr;
  const long parent_pid = std::strtol(parent, &end, 10);
  if (end == parent || *end != '\0') return false;
  const long milliseconds = std::strtol(deadline_ms, &end, 10);
  if (end == deadline_ms || *end != '\0' || milliseconds <= 0) return false;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent_pid) return false;
  itimerval timer{};
  timer.it_value.tv_sec = milliseconds / 1000;
  timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
  signal(SIGALRM, SIG_DFL);
  if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) return false;
  const rlim_t seconds = static_cast<rlim_t>(milliseconds / 1000 + 1);
  const rlimit cpu{seconds, seconds + 1};
  return setrlimit(RLIMIT_CPU, &cpu) == 0;
}

// Kerberos finds no ticket, keytab or configuration of the account's, whatever it has.
void HideKerberosCredentials(const std::string& folder) {
  for (const char* name : {"KRB5CCNAME", "KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5_KTNAME",
                           "KRB5_CLIENT_KTNAME", "KRB5RCACHEDIR", "USER", "LOGNAME", "PASSWD",
                           "PASSWD_FD", "PASSWD_FILE"})
    unsetenv(name);
  setenv("KRB5CCNAME", "MEMORY:kelmar_share_lookup", 1);
  setenv("KRB5_KTNAME", "MEMORY:kelmar_share_lookup", 1);
  setenv("KRB5_CLIENT_KTNAME", "MEMORY:kelmar_share_lookup", 1);
  setenv("KRB5_CONFIG", (folder + "/krb5.conf").c_str(), 1);
}

// The client reads a configuration of its own, FOLDER/smb.conf, and only that: every place
// Samba's client would write points into the private folder, Kerberos is off, and no panic
// action runs. FOLDER/krb5.conf is empty. Both files are the same for every lookup: written
// under a name of this process's, then renamed over, so lookups side by side never read half a
// file.
bool WriteFileOnce(const std::string& path, const std::string& text) {
  const std::string partial = path + "." + std::to_string(getpid());
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written || rename(partial.c_str(), path.c_str()) != 0) {
    unlink(partial.c_str());
    return false;
  }
  return true;
}

bool PointSambaAt(const std::string& folder) {
  std::string text = "# Written by kelmar_share_lookup for every lookup.\n[global]\n";
  for (const char* name : {"lock directory", "state directory", "cache directory", "private dir",
                           "ncalrpc dir", "pid directory"})
    text += std::string(name) + " = " + folder + "\n";
  text += "log file = " + folder + "/log\nlog level = 0\npanic action =\n"
          "client use kerberos = off\n";
  if (!WriteFileOnce(folder + "/krb5.conf", "") || !WriteFileOnce(folder + "/smb.conf", text))
    return false;
  set_dyn_CONFIGFILE((folder + "/smb.conf").c_str());
  return true;
}

// An anonymous session with Kerberos off: no name, no password, nothing guessed from the
// environment, never a prompt.
bool UseAnonymousSession(libnetapi_ctx* context) {
  cli_credentials* anonymous = cli_credentials_init_anon(nullptr);
  if (anonymous == nullptr) return false;
  return cli_credentials_set_kerberos_state(anonymous, kKerberosDisabled, kObtainedSpecified) &&
         libnetapi_set_creds(context, anonymous) == 0;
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
  if (argc != 6 || fcntl(kAnswerFd, F_GETFD) < 0) return 2;
  if (!BoundLifetime(argv[1], argv[2])) return 2;
  umask(077);
  const std::string folder = argv[3];
  if (!IsPrivateFolder(folder.c_str()) || chdir(folder.c_str()) != 0) return Answer(kAccessDenied);
  // Samba falls back to files under HOME when a folder of its own is not writable.
  setenv("HOME", folder.c_str(), 1);
  HideKerberosCredentials(folder);
  if (!PointSambaAt(folder)) return Answer(kNotEnoughMemory);

  libnetapi_ctx* context = nullptr;
  if (libnetapi_init(&context) != 0 || context == nullptr) return Answer(kNotEnoughMemory);
  libnetapi_set_debuglevel(context, "0");
  if (!UseAnonymousSession(context)) return Answer(kInvalidParameter);

  const char* server = argv[4][0] != '\0' ? argv[4] : nullptr;  // null: this computer
  std::uint8_t* buffer = nullptr;
  const std::uint32_t status = NetShareGetInfo(server, argv[5], kSambaShareLevel, &buffer);
  if (status != 0) return Answer(status);
  if (buffer == nullptr) return Answer(kInvalidParameter);  // success without a record
  Answer(0, reinterpret_cast<const SHARE_INFO_2*>(buffer));
  NetApiBufferFree(buffer);
  libnetapi_free(context);
  return 0;
}
