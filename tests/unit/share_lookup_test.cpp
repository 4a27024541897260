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
#include <string>
#include <thread>
#include <vector>

#include "kelmar_module.h"
#include "test_ib_util.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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

TEST_F(SmbdShareLookup, TheLocalComputerByItsNames) {
  std::vector<std::string> servers = {"127.0.0.1", "localhost", "LOCALHOST", "\\\\127.0.0.1"};
  const std::string host = HostNameOnLoopback();
  if (!host.empty()) servers.push_back(host);
  for (const std::string& name : servers) {
    const char* server = name.c_str();
    EXPECT_EQ(Lookup(server, first_.name.c_str()), first_.path) << server;
    EXPECT_EQ(Lookup(server, second_.name.c_str()), second_.path) << server;
  }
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
