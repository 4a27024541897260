// Share lookups. Every run checks what holds without a share service: failures give empty text,
// null names never reach the platform. With a share service the expected paths come from the
// environment:
//   Linux, KELMAR_SHARE_SMBD=1: a private smbd on 127.0.0.1:445 (tests/share) whose shares are
//     KELMAR_SHARE_1 and KELMAR_SHARE_2, each "name=path".
//   Windows, KELMAR_SHARE_FAKE=1: the test netapi32.dll (tests/support/test_netapi32.*) must be
//     the one loaded; its records are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelmar_module.h"
#include "test_ib_util.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

namespace {

// The path, "<null>" for a null result; checks the block is the text and its NUL.
std::string Lookup(const char* server, const char* share) {
  ResultBlock result(Module().get_share_path(server, share));
  if (!result) return "<null>";
  const std::string text(result.get());
  EXPECT_EQ(TestIbUtil_LastSize(), static_cast<long>(text.size() + 1));
  return text;
}

bool EnvIs(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set != nullptr && std::strcmp(set, value) == 0;
}

struct ShareRow {
  const char* server;
  const char* share;
  std::string expected;
};

// Runs the rows from 16 threads at once and counts results that differ from the expected ones.
int MismatchesUnderSixteenThreads(const std::vector<ShareRow>& rows, int rounds) {
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const ShareRow& row = rows[(k + static_cast<std::size_t>(t)) % rows.size()];
          ResultBlock result(Module().get_share_path(row.server, row.share));
          if (!result || row.expected != result.get()) ++mismatches;
        }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  return mismatches.load();
}

TEST(ShareLookup, IsExported) { ASSERT_NE(Module().get_share_path, nullptr); }

TEST(ShareLookup, NullAndEmptyNamesGiveEmptyText) {
  ASSERT_NE(Module().get_share_path, nullptr);
  const long before = TestIbUtil_Outstanding();
  for (const char* server : {static_cast<const char*>(nullptr), "", "127.0.0.1"})
    for (const char* share : {static_cast<const char*>(nullptr), ""})
      EXPECT_EQ(Lookup(server, share), "") << (server ? server : "(null)");
  EXPECT_EQ(TestIbUtil_Outstanding(), before);
}

TEST(ShareLookup, MissingShareAndUnreachableServerGiveEmptyText) {
  ASSERT_NE(Module().get_share_path, nullptr);
  EXPECT_EQ(Lookup("", "kelmar_no_such_share"), "");
  EXPECT_EQ(Lookup("127.0.0.1", "kelmar_no_such_share"), "");
  EXPECT_EQ(Lookup("127.0.0.2", "kelmar"), "");  // nothing listens there
}

TEST(ShareLookup, NoMemoryForTheResultGivesANullPointer) {
  ASSERT_NE(Module().get_share_path, nullptr);
  TestIbUtil_FailAt(1);
  ResultBlock result(Module().get_share_path("", "kelmar"));
  TestIbUtil_FailAt(0);
  EXPECT_EQ(result, nullptr);
}

#if defined(_WIN32)

using Counter = long(__cdecl*)();

struct FakeNetapi {
  Counter handed_out, given_back, foreign_frees, null_names, other_levels;
};

// The counters of the test netapi32.dll, if that is the one the module loaded.
bool BindFake(FakeNetapi& fake) {
  Module();
  HMODULE netapi = GetModuleHandleA("netapi32.dll");
  if (netapi == nullptr) return false;
  auto bind = [&](const char* name) {
    return reinterpret_cast<Counter>(reinterpret_cast<void*>(GetProcAddress(netapi, name)));
  };
  fake = {bind("TestNetapi_HandedOut"), bind("TestNetapi_GivenBack"), bind("TestNetapi_ForeignFrees"),
          bind("TestNetapi_NullNames"), bind("TestNetapi_OtherLevels")};
  return fake.handed_out && fake.given_back && fake.foreign_frees && fake.null_names &&
         fake.other_levels;
}

class FakeShareLookup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Module().get_share_path, nullptr);
    if (!BindFake(fake_)) {
      if (EnvIs("KELMAR_SHARE_FAKE", "1")) FAIL() << "the test netapi32.dll is not the one loaded";
      GTEST_SKIP() << "the platform's netapi32.dll is loaded";
    }
  }
  void TearDown() override {
    if (fake_.handed_out == nullptr) return;
    EXPECT_EQ(fake_.given_back(), fake_.handed_out()) << "every record given back";
    EXPECT_EQ(fake_.foreign_frees(), 0) << "nothing else given back";
    EXPECT_EQ(fake_.null_names(), 0) << "names are never null pointers";
    EXPECT_EQ(fake_.other_levels(), 0) << "always level 502";
  }
  FakeNetapi fake_{};
};

TEST_F(FakeShareLookup, KnownShareGivesItsPath) {
  const long before = fake_.handed_out();
  EXPECT_EQ(Lookup("", "kelmar"), "C:\\kelmar\\data");
  EXPECT_EQ(Lookup("TESTSRV", "KELMAR"), "C:\\kelmar\\data");
  EXPECT_EQ(Lookup(nullptr, "kelmar"), "C:\\kelmar\\data");
  EXPECT_EQ(fake_.handed_out() - before, 3);
  EXPECT_EQ(fake_.given_back(), fake_.handed_out());
}

TEST_F(FakeShareLookup, RecordWithoutPathGivesEmptyTextAndIsGivenBack) {
  const long before = fake_.given_back();
  EXPECT_EQ(Lookup("", "nopath"), "");
  EXPECT_EQ(fake_.given_back() - before, 1);
}

TEST_F(FakeShareLookup, FailureWithARecordGivesEmptyTextAndTheRecordBack) {
  const long before = fake_.given_back();
  EXPECT_EQ(Lookup("", "failbuf"), "");
  EXPECT_EQ(fake_.given_back() - before, 1);
}

TEST_F(FakeShareLookup, FailuresWithoutARecordFreeNothing) {
  const long before = fake_.given_back();
  EXPECT_EQ(Lookup("", "other"), "");
  EXPECT_EQ(Lookup("ELSEWHERE", "kelmar"), "");
  EXPECT_EQ(Lookup(nullptr, nullptr), "");
  EXPECT_EQ(fake_.given_back(), before);
}

TEST_F(FakeShareLookup, PathComesInTheAnsiCodePage) {
  if (ActiveCodePage() == 1252) EXPECT_EQ(Lookup("", "accent"), "C:\\caf\xe9");
  else if (ActiveCodePage() == 932) EXPECT_EQ(Lookup("", "kanji"), "C:\\\x93\xfa\x96\x7b");
  else GTEST_SKIP() << "no row for code page " << ActiveCodePage();
}

TEST_F(FakeShareLookup, RecordIsGivenBackWhenTheResultCannotBeMade) {
  const long before = fake_.given_back();
  TestIbUtil_FailAt(1);
  ResultBlock result(Module().get_share_path("", "kelmar"));
  TestIbUtil_FailAt(0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(fake_.given_back() - before, 1);
}

TEST_F(FakeShareLookup, SixteenThreadsGiveTheSerialResults) {
  const std::vector<ShareRow> rows = {{"", "kelmar", "C:\\kelmar\\data"},
                                      {"TESTSRV", "nopath", ""},
                                      {"", "failbuf", ""},
                                      {"", "other", ""},
                                      {nullptr, nullptr, ""}};
  EXPECT_EQ(MismatchesUnderSixteenThreads(rows, 200), 0);
}

#else  // Linux: a private smbd

struct SmbdShare {
  std::string name, path;
};

// KELMAR_SHARE_<n> as "name=path".
bool ReadShare(const char* variable, SmbdShare& share) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  const char* equals = std::strchr(value, '=');
  if (equals == nullptr) return false;
  share = {std::string(value, equals), std::string(equals + 1)};
  return true;
}

class SmbdShareLookup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Module().get_share_path, nullptr);
    if (!EnvIs("KELMAR_SHARE_SMBD", "1")) GTEST_SKIP() << "no private smbd (tests/share runs one)";
    ASSERT_TRUE(ReadShare("KELMAR_SHARE_1", first_) && ReadShare("KELMAR_SHARE_2", second_))
        << "KELMAR_SHARE_1 and KELMAR_SHARE_2 must be name=path";
  }
  SmbdShare first_, second_;
};

// This computer's name when it resolves to 127.0.0.1, where the private smbd listens; else "".
std::string HostNameOnLoopback() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return "";
  bool loopback = false;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next)
    if (reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
      loopback = true;
  freeaddrinfo(found);
  return loopback ? host : "";
}

TEST_F(SmbdShareLookup, BothSharesGiveTheirUnixPaths) {
  EXPECT_EQ(Lookup("", first_.name.c_str()), first_.path);
  EXPECT_EQ(Lookup("", second_.name.c_str()), second_.path);
  EXPECT_EQ(Lookup(nullptr, first_.name.c_str()), first_.path);
}

// Every spelling of this computer gives its shares as Unix paths and IPC$, as on Windows, no
// path (Samba would report a folder of its own for it).
TEST_F(SmbdShareLookup, TheLocalComputerByItsNames) {
  std::vector<std::string> servers = {"",          "127.0.0.1",   "localhost", "LOCALHOST",
                                      "localhost.", "\\\\127.0.0.1", "127.1",     "\\\\127.1",
                                      "0x7f.1",    "2130706433",  "::1",       "[::1]",
                                      "::ffff:127.0.0.1"};
  const std::string host = HostNameOnLoopback();
  if (!host.empty()) servers.push_back(host);
  for (const std::string& name : servers) {
    const char* server = name.c_str();
    EXPECT_EQ(Lookup(server, first_.name.c_str()), first_.path) << server;
    EXPECT_EQ(Lookup(server, second_.name.c_str()), second_.path) << server;
    EXPECT_EQ(Lookup(server, "IPC$"), "") << server;
    EXPECT_EQ(Lookup(server, "ipc$"), "") << server;
  }
  // Look-alikes that are other hosts or no host at all.
  for (const char* other : {"127.0.0.1 x", "127.0.0.2", "localhost.example", "::2"})
    EXPECT_EQ(Lookup(other, first_.name.c_str()), "") << other;
}

TEST_F(SmbdShareLookup, ShareNamesIgnoreCase) {
  std::string upper = first_.name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Lookup("", upper.c_str()), first_.path);
}

TEST_F(SmbdShareLookup, MissingNullAndEmptyShareGiveEmptyText) {
  for (const char* server : {"", "127.0.0.1"}) {
    EXPECT_EQ(Lookup(server, "kelmar_no_such_share"), "") << server;
    EXPECT_EQ(Lookup(server, nullptr), "") << server;
    EXPECT_EQ(Lookup(server, ""), "") << server;
  }
  // The shares are still there after the failures.
  EXPECT_EQ(Lookup("", first_.name.c_str()), first_.path);
}

// A socket listening on ADDRESS:445, or -1.
int ListenOn445(const char* address, int backlog) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(445);
  inet_pton(AF_INET, address, &where.sin_addr);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      listen(listener, backlog) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

// A server that takes the connection and hangs up: libnetapi reports that with printf.
class HangUpServer {
 public:
  explicit HangUpServer(const char* address) : socket_(ListenOn445(address, 8)) {
    if (socket_ < 0) return;
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(socket_, nullptr, nullptr);
        if (client < 0 || stop_) {
          if (client >= 0) close(client);
          return;
        }
        close(client);
      }
    });
  }
  ~HangUpServer() {
    if (socket_ < 0) return;
    stop_ = true;
    shutdown(socket_, SHUT_RDWR);
    thread_.join();
    close(socket_);
  }
  bool Listening() const { return socket_ >= 0; }

 private:
  int socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A host that takes connections and never says a word: listens and never accepts, so the
// kernel completes every handshake and the client waits for an answer that does not come.
class SilentServer {
 public:
  explicit SilentServer(const char* address) : socket_(ListenOn445(address, 64)) {}
  ~SilentServer() {
    if (socket_ >= 0) close(socket_);
  }
  bool Listening() const { return socket_ >= 0; }

 private:
  int socket_;
};

// Samba's client would wait 20 s for a silent host; a lookup gives up well before that.
constexpr auto kWellUnderSambasWait = std::chrono::seconds(10);

TEST_F(SmbdShareLookup, ASilentHostGivesEmptyTextWithinTheDeadline) {
  SilentServer silent("127.0.0.4");
  ASSERT_TRUE(silent.Listening()) << "cannot listen on 127.0.0.4:445";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lookup("127.0.0.4", first_.name.c_str()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellUnderSambasWait);
  EXPECT_EQ(Lookup("", first_.name.c_str()), first_.path);
}

// Lookups of silent hosts hold nobody else: a lookup of the local smbd started after eight of
// them are under way comes back while all eight still wait.
TEST_F(SmbdShareLookup, SilentHostsDoNotHoldOtherLookups) {
  SilentServer silent("127.0.0.4");
  ASSERT_TRUE(silent.Listening()) << "cannot listen on 127.0.0.4:445";
  std::atomic<int> started{0}, silent_done{0}, silent_done_before_good{-1};
  std::vector<std::string> silent_results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ++started;
      silent_results[i] = Lookup("127.0.0.4", first_.name.c_str());
      ++silent_done;
    });
  while (started < 8) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all eight are connecting
  const std::string good = Lookup("", second_.name.c_str());
  silent_done_before_good = silent_done.load();
  const auto start = std::chrono::steady_clock::now();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, second_.path);
  EXPECT_EQ(silent_done_before_good, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellUnderSambasWait);
  for (const std::string& result : silent_results) EXPECT_EQ(result, "");
}

// The live lookup programs of process PARENT now, by the server each one asks ("" for any).
std::vector<pid_t> LookupProcessesOf(pid_t parent, const std::string& server = "") {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat_file, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(kelmar_share_lo") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent_pid = 0;
    rest >> state >> parent_pid;
    if (parent_pid != parent || state == "Z") continue;
    std::ifstream command_line("/proc/" + pid + "/cmdline");
    std::vector<std::string> argv;
    for (std::string arg; std::getline(command_line, arg, '\0');) argv.push_back(arg);
    if (server.empty() || (argv.size() == 6 && argv[4] == server)) found.push_back(std::stoi(pid));
  }
  closedir(proc);
  return found;
}

int LookupProcesses(const std::string& server = "") {
  return static_cast<int>(LookupProcessesOf(getpid(), server).size());
}

// The most lookup processes seen at once while it runs, sampled every 10 ms.
class ProcessSampler {
 public:
  explicit ProcessSampler(std::string server = "") : server_(std::move(server)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        most_ = std::max(most_.load(), LookupProcesses(server_));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~ProcessSampler() { Stop(); }
  int Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return most_;
  }

 private:
  std::string server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

// 200 lookups of one silent host hold no more than that host's slots, a good lookup beside them
// answers at once, and those that find no slot give up: all 200 are over well before 200 deadlines.
TEST_F(SmbdShareLookup, AStormOfOneSilentHostHoldsItsSlotsOnly) {
  SilentServer silent("127.0.0.4");
  ASSERT_TRUE(silent.Listening()) << "cannot listen on 127.0.0.4:445";
  ProcessSampler sampler("127.0.0.4");
  std::atomic<int> answered{0};
  std::vector<std::thread> storm;
  for (int i = 0; i < 200; ++i)
    storm.emplace_back([&] {
      if (!Lookup("127.0.0.4", first_.name.c_str()).empty()) ++answered;
    });
  while (LookupProcesses("127.0.0.4") < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lookup("", second_.name.c_str()), second_.path);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (std::thread& thread : storm) thread.join();
  EXPECT_EQ(sampler.Stop(), 8);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(LookupProcesses(), 0);
}

// Silent hosts enough to fill every slot: never more than 32 lookup processes at once.
TEST_F(SmbdShareLookup, AStormOfManySilentHostsStaysWithinTheBound) {
  std::vector<std::unique_ptr<SilentServer>> hosts;
  std::vector<std::string> addresses;
  for (int i = 4; i < 9; ++i) {
    addresses.push_back("127.0.0." + std::to_string(i));
    hosts.push_back(std::make_unique<SilentServer>(addresses.back().c_str()));
    ASSERT_TRUE(hosts.back()->Listening()) << "cannot listen on " << addresses.back() << ":445";
  }
  ProcessSampler sampler;
  std::vector<std::thread> storm;
  for (int i = 0; i < 200; ++i)
    storm.emplace_back([&, i] { EXPECT_EQ(Lookup(addresses[i % 5].c_str(), first_.name.c_str()), ""); });
  for (std::thread& thread : storm) thread.join();
  const int most = sampler.Stop();
  EXPECT_LE(most, 32);
  EXPECT_GE(most, 24) << "five silent hosts should have filled most slots";
}

// The lookup program beside the test program (the module's folder).
std::string LookupProgramPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "kelmar_share_lookup";
}

struct ProgramRun {
  int exit_code = -1, signal = 0;
  std::string answer;
};

// Runs the program as the module does, its answer on descriptor 3; kills it after 10 s.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  ProgramRun run;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  const std::string program = LookupProgramPath();
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), "kelmar_share_lookup");
  for (std::string& arg : copies) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char* environment[] = {path, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned == 0) {
    char chunk[512];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) run.answer.append(chunk, got);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  close(ends[0]);
  return run;
}

// A scratch folder under TMPDIR with the given mode, removed again.
class ScratchFolder {
 public:
  explicit ScratchFolder(mode_t mode) {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr ? base : "/tmp") + "/kelmar-test-XXXXXX";
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
    else chmod(path_.c_str(), mode);
  }
  ~ScratchFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The program ends on its own: at once when the server that started it is gone (or is not its
// parent), at its deadline when the host never answers, and refuses a state folder others may
// enter.
TEST_F(SmbdShareLookup, TheProgramEndsOnItsOwn) {
  SilentServer silent("127.0.0.4");
  ASSERT_TRUE(silent.Listening()) << "cannot listen on 127.0.0.4:445";
  ScratchFolder private_folder(0700), open_folder(0755);
  ASSERT_FALSE(private_folder.Path().empty() || open_folder.Path().empty());
  const std::string me = std::to_string(getpid());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code, signal;
    std::string answer_holds;  // empty: no answer at all
  };
  const std::vector<Case> cases = {
      {"found", {me, "4000", private_folder.Path(), "", first_.name}, 0, 0, "1" + first_.name},
      {"not its parent", {"1", "4000", private_folder.Path(), "", first_.name}, 2, 0, ""},
      {"no deadline", {me, "0", private_folder.Path(), "", first_.name}, 2, 0, ""},
      {"silent host", {me, "300", private_folder.Path(), "127.0.0.4", first_.name}, -1, SIGALRM, ""},
      {"open folder", {me, "4000", open_folder.Path(), "", first_.name}, 0, 0, "5 0 0 0 0\n"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(c.args);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    if (c.answer_holds.empty()) EXPECT_EQ(run.answer, "") << c.what;
    else EXPECT_NE(run.answer.find(c.answer_holds), std::string::npos) << c.what << ": " << run.answer;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
  }
}

// A server killed with lookups of a silent host in flight takes them with it.
TEST_F(SmbdShareLookup, LookupsEndWithTheProcessThatStartedThem) {
  SilentServer silent("127.0.0.4");
  ASSERT_TRUE(silent.Listening()) << "cannot listen on 127.0.0.4:445";
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    std::vector<std::thread> lookups;
    for (int i = 0; i < 4; ++i)
      lookups.emplace_back([&] { Module().get_share_path("127.0.0.4", first_.name.c_str()); });
    for (std::thread& thread : lookups) thread.join();
    _exit(0);
  }
  std::vector<pid_t> programs;
  for (int tries = 0; tries < 300 && programs.size() < 4; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    programs = LookupProcessesOf(server);
  }
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  ASSERT_EQ(programs.size(), 4u) << "the 4 lookups did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int alive = 0;
  for (const pid_t pid : programs) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && line.compare(close + 2, 1, "Z") != 0) ++alive;
  }
  EXPECT_EQ(alive, 0) << "lookup processes alive 0.5 s after their server was killed";
}

TEST_F(SmbdShareLookup, NothingIsWrittenToStdoutOrStderr) {
  HangUpServer hang_up("127.0.0.3");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string found = Lookup("", first_.name.c_str());
  const std::string missing = Lookup("127.0.0.1", "kelmar_no_such_share");
  const std::string unreachable = Lookup("127.0.0.2", first_.name.c_str());
  const std::string hung_up = hang_up.Listening() ? Lookup("127.0.0.3", first_.name.c_str()) : "";
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hang_up.Listening()) << "cannot listen on 127.0.0.3:445";
  EXPECT_EQ(found, first_.path);
  EXPECT_EQ(missing, "");
  EXPECT_EQ(unreachable, "");
  EXPECT_EQ(hung_up, "");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST_F(SmbdShareLookup, SixteenThreadsGiveTheSerialResultsAndLeakNothing) {
  const std::vector<ShareRow> rows = {{"", first_.name.c_str(), first_.path},
                                      {"127.0.0.1", second_.name.c_str(), second_.path},
                                      {"", "kelmar_no_such_share", ""},
                                      {"127.0.0.1", nullptr, ""},
                                      {nullptr, "", ""}};
  EXPECT_EQ(MismatchesUnderSixteenThreads(rows, 2), 0);
  const long blocks = TestIbUtil_Outstanding();
  const std::size_t heap = mallinfo2().uordblks;
  EXPECT_EQ(MismatchesUnderSixteenThreads(rows, 100), 0);
  const std::size_t now = mallinfo2().uordblks;
  const std::size_t grown = now > heap ? now - heap : 0;
  EXPECT_EQ(TestIbUtil_Outstanding(), blocks);
  // 8000 lookups: a record or buffer lost per lookup would be over this bound (a record of the
  // shortest path here is some 200 bytes).
  EXPECT_LT(grown, 64u * 1024u) << "heap in use grew by " << grown << " bytes";
}

#endif

}  // namespace
