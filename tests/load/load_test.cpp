// Load test of the module inside a running Firebird 3 server: many connections call every
// declared function at once, each result must equal the one computed first on a single
// connection, and the server's resident memory must not grow with the number of calls.
//
// Usage: kelmar_load_test --database HOST/PORT:PATH --server-pid PID
//            [--threads 16] [--calls 1000000] [--checkpoint 100000] [--check-rss|--no-check-rss]
//            [--settle SECONDS] [--shares SERVER:SHARE,...] [--module NAME]
// The user and password come from ISC_USER (default SYSDBA) and ISC_PASSWORD. The resident
// memory check (RSS after all calls within 1 % of RSS after the checkpoint) is on by default
// when --calls is at least 10^6. KL_GETSHAREPATH (any two-argument function of the module) is
// called only with --shares or KELMAR_LOAD_SHARES: each listed pair plus a share that is missing.
// --module (default fb_udf_kelmar) picks the functions of another module, for a control run.
// --settle SECONDS waits after the connections are open, before the counted calls: about 10 s
// after 16 connections log in, the server gives back some 2.3 MB whatever UDF it runs (seen with
// a do-nothing UDF as well), which would otherwise fall between the two readings.
#include <ibase.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two fields that start at -1 are settled at the end of ParseOptions; after it check_rss is 0
// or 1 and settle is not negative.
struct Options {
  std::string database;
  long server_pid = 0;
  int threads = 16;
  long long calls = 1000000;
  long long checkpoint = 100000;
  int check_rss = -1;  // -1: when calls >= 10^6
  double rss_tolerance = 0.01;
  std::string shares;
  std::string module = "FB_UDF_KELMAR";
  double settle = -1;  // -1: 12 s when the resident memory is checked, else none
};

// Exit status 2 sets a wrong command line apart from a failed run, which ends with 1.
[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr, "load test: %s\n", message);
  std::fprintf(stderr,
               "usage: kelmar_load_test --database HOST/PORT:PATH --server-pid PID [--threads N]\n"
               "       [--calls N] [--checkpoint N] [--check-rss|--no-check-rss] [--settle SECONDS]\n"
               "       [--shares S:SH,...] [--module NAME]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  // Read before the arguments, so that --shares on the command line replaces the environment's
  // list.
  if (const char* shares = std::getenv("KELMAR_LOAD_SHARES")) options.shares = shares;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. It must be called once per option that has a value.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value of " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--database") options.database = value();
    else if (arg == "--server-pid") options.server_pid = std::stol(value());
    else if (arg == "--threads") options.threads = std::stoi(value());
    else if (arg == "--calls") options.calls = std::stoll(value());
    else if (arg == "--checkpoint") options.checkpoint = std::stoll(value());
    else if (arg == "--check-rss") options.check_rss = 1;
    else if (arg == "--no-check-rss") options.check_rss = 0;
    else if (arg == "--shares") options.shares = value();
    else if (arg == "--module") options.module = value();
    else if (arg == "--settle") options.settle = std::stod(value());
    else Usage(("unknown argument " + arg).c_str());
  }
  if (options.database.empty()) Usage("--database is required");
  if (options.server_pid <= 0) Usage("--server-pid is required");
  if (options.threads < 1) Usage("--threads must be at least 1");
  // Both phases need at least one call: the first runs up to the checkpoint, the second makes the
  // rest.
  if (options.checkpoint < 1 || options.checkpoint >= options.calls)
    Usage("need 0 < --checkpoint < --calls");
  // The defaults wait until all arguments are read, since they depend on --calls wherever it
  // stands. The settling time comes second because it depends on the check_rss decided here.
  if (options.check_rss < 0) options.check_rss = options.calls >= 1000000 ? 1 : 0;
  if (options.settle < 0) options.settle = options.check_rss ? 12 : 0;
  return options;
}

// ---------------------------------------------------------------------------------------------
// The texts every function is called with. nullopt is SQL NULL.

using Text = std::optional<std::string>;

// Gives 39 texts: 19 short ones, 4 long and 16 mixtures. They must be the same on every run, and
// the inputs of the known answers in main must stay among them: an answer whose input is not here
// is passed over without a word.
std::vector<Text> MakeTexts() {
  std::vector<Text> texts = {
      std::string("Hello, World!"),
      std::string("the quick brown fox jumps over the lazy dog 0123456789"),
      std::string("MiXeD CaSe With_Punctuation: [a-z] {A-Z} ~`!@#$%^&*()"),
      std::string("\xC3\x87\x61 a \xC3\xA9t\xC3\xA9 \xC3\xA9lev\xC3\xA9 \xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C"
                  " \xC3\x9F \xC2\xB5 \xC4\xB1 stra\xC3\x9F" "e"),                        // Ça a été élevé ÀÉÎÕÜ ß µ ı straße
      std::string("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xA3\xCF\x83\xCF\x82"),  // Привет Σσς
      std::string("\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83\xE3\x80\x80"
                  "\xE3\x82\xAC\xE3\x82\xAE\xE3\x82\xB0\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),  // ＡＢＣａｂｃ　ガギグ日本語
      std::string("\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB7\xEF\xBE\x9E \xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"
                  " \xEF\xBE\x8A\xEF\xBE\x9F abc"),                                       // ｶﾞｷﾞ ｱｲｳ ﾊﾟ abc
      std::string("\xE3\x80\x8C\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x80\x8D\xE3\x80\x81\xEF\xBC\x91\xEF\xBC\x92"
                  "\xEF\xBC\x93\xE3\x80\x82 \xC2\xA2\xC2\xA3\xC2\xA5 \xE2\x82\xA9 \\"),  // 「東京」、１２３。 ¢£¥ ₩ backslash
      std::string("\xF0\x9D\x90\x80 \xF0\x90\x90\x80\xF0\x90\x90\xA8 emoji \xF0\x9F\x98\x80"),  // supplementary planes
      std::string("bad \xFF\xFE bytes \xC3 end \xE3\x81"),                                // not valid UTF-8
      std::string(""),
      std::nullopt,
      std::string(" "),
      std::string("x"),
      std::string("\xC3\xA9t\xC3\xA9"),  // été
      std::string("abc \xEF\xBD\xB6\xEF\xBE\x9E"),                // abc ｶﾞ
      std::string("Gr\xC3\xBC\xC3\x9F" "e"),                         // Grüße
      std::string("\xC3\xA0\xC3\xA9\xC3\xAE"),                     // àéî
      std::string("\xE3\x82\xAC\xEF\xBC\xA1"),                     // ガＡ
  };
  // Long texts of about 4 KiB: ASCII, accented, Japanese full and half width.
  std::string ascii, accented, full, half;
  // The loop stops at the first length of 4090 or more; the growing line number keeps the text
  // from being a plain repetition.
  for (int i = 0; ascii.size() < 4090; ++i) ascii += "Line " + std::to_string(i) + " of Some Text; ";
  while (accented.size() < 4090) accented += "\xC3\x89t\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xC3\x91" "and\xC3\xBA ";
  while (full.size() < 4090) full += "\xEF\xBC\xA1\xEF\xBD\x82\xE3\x82\xAC\xE3\x80\x80\xE3\x83\x91";
  while (half.size() < 4090) half += "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBE\x8A\xEF\xBE\x9F abc ";
  // ASCII can be cut at any byte. The other three end with a whole piece, as a cut at a fixed
  // length could split a character.
  ascii.resize(4096);
  texts.push_back(ascii);
  texts.push_back(accented);
  texts.push_back(full);
  texts.push_back(half);
  // Pseudo-random mixtures of the short pieces above, always the same.
  const std::vector<std::string> pieces = {"a", "Z", " ", "\xC3\xA9", "\xC3\x89", "\xEF\xBD\xB6",
                                           "\xEF\xBE\x9E", "\xE3\x82\xAC", "\xEF\xBC\xA1", "\xEF\xBD\x81",
                                           "9", "\xE3\x80\x80", "\xC3\x9F", "\xF0\x9F\x98\x80"};
  // A linear congruential generator; unsigned arithmetic wraps by definition, so overflow is part
  // of the method.
  unsigned seed = 12345;
  for (int t = 0; t < 16; ++t) {
    std::string mixed;
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly (the lowest just alternates between 0 and
    // 1), so they are shifted out before the remainder is taken. The length is 1 to 200 pieces.
    const int length = 1 + static_cast<int>((seed >> 8) % 200);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      mixed += pieces[(seed >> 8) % pieces.size()];
    }
    texts.push_back(mixed);
  }
  return texts;
}

// Hexadecimal keeps broken UTF-8 and control bytes readable in the log. NULL and the empty text
// stay distinct, as NULL and x''. Past the limit the full size is given instead of the bytes.
std::string Hex(const Text& text, std::size_t limit = 48) {
  if (!text) return "NULL";
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < text->size() && i < limit; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>((*text)[i]));
    out += byte;
  }
  if (text->size() > limit) out += "... (" + std::to_string(text->size()) + " bytes)";
  return "x'" + out + "'";
}

// ---------------------------------------------------------------------------------------------
// A thin layer over the classic client API.

std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  const ISC_STATUS* vector = status;
  char buffer[1024];
  // fb_interpret moves the pointer on to the next message and returns 0 when none is left. It
  // works on a local pointer, so the caller's status stays as it was.
  while (fb_interpret(buffer, sizeof buffer, &vector) > 0) {
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown error" : text;
}

// What the client layer throws. The serial pass in main ends the run on it, while a worker reports
// it and goes on.
struct ClientError {
  std::string what;
};

// An error has 1 in the first element and a nonzero code in the second. A vector that holds only
// warnings has 0 there and passes.
void Check(const ISC_STATUS* status, const std::string& doing) {
  if (status[0] == 1 && status[1] != 0) throw ClientError{doing + ": " + StatusText(status)};
}

// The structure ends in an array of variables, so its size depends on the count, and at least one
// is allocated. sqln tells the client library how many fit. It comes from calloc, so the owner
// must release it with std::free.
XSQLDA* NewSqlda(short count) {
  auto* sqlda = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count < 1 ? 1 : count)));
  sqlda->version = SQLDA_VERSION1;
  sqlda->sqln = count < 1 ? 1 : count;
  return sqlda;
}

// One variable as VARCHAR in character set NONE, so bytes pass unchanged both ways.
struct Slot {
  // Laid out as the API's VARYING type: a length of two bytes, then the text.
  std::vector<char> data;
  short indicator = 0;
  // Overwrites the described type, so the client library converts to and from this form. The
  // variable keeps pointers to the buffer and the indicator, so the slot must not move and its
  // buffer must not be resized afterwards.
  void Bind(XSQLVAR& var, short max_length) {
    data.assign(static_cast<std::size_t>(max_length) + sizeof(short), '\0');
    // The added 1 marks the variable as nullable; without it the indicator would not be used.
    var.sqltype = SQL_VARYING + 1;
    var.sqlsubtype = 0;
    var.sqlscale = 0;
    var.sqllen = max_length;
    var.sqldata = data.data();
    var.sqlind = &indicator;
  }
  void Set(XSQLVAR& var, const Text& text) {
    (void)var;
    if (!text) {
      // The old bytes stay in the buffer; the negative indicator alone makes the value NULL.
      indicator = -1;
      return;
    }
    // The buffer includes the two length bytes: one bound for 32765 bytes holds 32767, so a text
    // of 32765 just fits.
    if (text->size() + sizeof(short) > data.size()) throw ClientError{"parameter too long"};
    indicator = 0;
    const short length = static_cast<short>(text->size());
    std::memcpy(data.data(), &length, sizeof length);
    std::memcpy(data.data() + sizeof(short), text->data(), text->size());
  }
  Text Get() const {
    if (indicator < 0) return std::nullopt;
    short length;
    std::memcpy(&length, data.data(), sizeof length);
    return std::string(data.data() + sizeof(short), static_cast<std::size_t>(length));
  }
};

// One attachment with one transaction, both open for the object's whole life. Statements use its
// handles, so they must be destroyed before it.
class Connection {
 public:
  explicit Connection(const std::string& database) {
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    // The parameter block is a version byte followed by items of tag, length and value; NONE goes
    // in as its tag, 4 and the four letters. The length is a single byte, so a value must not be
    // longer than 255.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&](char tag, const std::string& value) {
      dpb += tag;
      dpb += static_cast<char>(value.size());
      dpb += value;
    };
    // An empty ISC_USER counts as unset. The password is passed on whenever the variable exists,
    // even if empty.
    add(isc_dpb_user_name, user != nullptr && *user != '\0' ? user : "SYSDBA");
    if (password != nullptr) add(isc_dpb_password, password);
    add(isc_dpb_lc_ctype, "NONE");
    ISC_STATUS_ARRAY status;
    isc_attach_database(status, 0, database.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data());
    Check(status, "attach " + database);
    // The work only selects, so one read-only transaction serves all calls of a connection, and
    // the counted calls include no start or commit.
    static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                         isc_tpb_rec_version, isc_tpb_nowait};
    isc_start_transaction(status, &tr_, 1, &db_, static_cast<short>(sizeof tpb), tpb);
    Check(status, "start transaction");
  }
  ~Connection() {
    ISC_STATUS_ARRAY status;
    // The transaction must end first: the server refuses to detach while one is active. Errors are
    // ignored here, as a destructor has nobody to report them to.
    if (tr_ != 0) isc_commit_transaction(status, &tr_);
    if (db_ != 0) isc_detach_database(status, &db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  isc_db_handle* db() { return &db_; }
  isc_tr_handle* tr() { return &tr_; }

 private:
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

// A prepared singleton SELECT with VARCHAR NONE parameters and VARCHAR NONE columns.
class Statement {
 public:
  Statement(Connection& connection, const std::string& sql, int max_column_bytes = 32767)
      : connection_(connection) {
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, connection.db(), &stmt_);
    Check(status, "allocate statement");
    // Room for one column is enough for the function calls. If the prepare finds more, as for the
    // two columns of the catalogue query, the block is replaced by one of the right size and
    // described again.
    out_ = NewSqlda(1);
    isc_dsql_prepare(status, connection.tr(), &stmt_, 0, sql.c_str(), SQL_DIALECT_V6, out_);
    Check(status, "prepare " + sql);
    if (out_->sqld > out_->sqln) {
      const short count = out_->sqld;
      std::free(out_);
      out_ = NewSqlda(count);
      isc_dsql_describe(status, &stmt_, SQLDA_VERSION1, out_);
      Check(status, "describe " + sql);
    }
    // Four is the limit for parameters; the statements built in this program have at most two.
    in_ = NewSqlda(4);
    isc_dsql_describe_bind(status, &stmt_, SQLDA_VERSION1, in_);
    Check(status, "describe parameters " + sql);
    if (in_->sqld > in_->sqln) throw ClientError{"too many parameters: " + sql};
    // The slots get their final number before any is bound, because Bind hands out addresses
    // inside them and a later growth of the vector would move them.
    in_slots_.resize(static_cast<std::size_t>(in_->sqld));
    for (short i = 0; i < in_->sqld; ++i) in_slots_[i].Bind(in_->sqlvar[i], 32765);
    out_slots_.resize(static_cast<std::size_t>(out_->sqld));
    for (short i = 0; i < out_->sqld; ++i) {
      // A column keeps the length the server described; max_column_bytes stands in only where that
      // length is not positive.
      const short length = out_->sqlvar[i].sqllen > 0 ? out_->sqlvar[i].sqllen
                                                       : static_cast<short>(max_column_bytes);
      out_slots_[i].Bind(out_->sqlvar[i], length);
    }
  }
  ~Statement() {
    ISC_STATUS_ARRAY status;
    // Dropping the statement needs its connection still open, so a Statement must not outlive it.
    if (stmt_ != 0) isc_dsql_free_statement(status, &stmt_, DSQL_drop);
    std::free(in_);
    std::free(out_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int parameters() const { return in_->sqld; }

  // Runs the statement with these parameters; returns the first column of its one row.
  Text Run(const std::vector<Text>& arguments) {
    // Arguments beyond the statement's parameters are ignored; with too few, at() throws
    // std::out_of_range, which is no ClientError.
    for (short i = 0; i < in_->sqld; ++i) in_slots_[i].Set(in_->sqlvar[i], arguments.at(i));
    ISC_STATUS_ARRAY status;
    // execute2 puts the single row straight into the output variables and opens no cursor, so the
    // statement can run again at once with nothing to fetch or close. A second row would be an
    // error; rdb$database has just one.
    isc_dsql_execute2(status, connection_.tr(), &stmt_, SQLDA_VERSION1, in_, out_);
    Check(status, "execute");
    return out_slots_.at(0).Get();
  }

  // Runs a statement with no parameters and reads every row's columns as text.
  std::vector<std::vector<Text>> Rows() {
    ISC_STATUS_ARRAY status;
    isc_dsql_execute(status, connection_.tr(), &stmt_, SQLDA_VERSION1, nullptr);
    Check(status, "execute");
    std::vector<std::vector<Text>> rows;
    for (;;) {
      const ISC_STATUS fetched = isc_dsql_fetch(status, &stmt_, SQLDA_VERSION1, out_);
      // The API returns 100 when there are no more rows; this is no error and must be tested
      // before Check.
      if (fetched == 100) break;
      Check(status, "fetch");
      std::vector<Text> row;
      for (auto& slot : out_slots_) row.push_back(slot.Get());
      rows.push_back(row);
    }
    // Closes the cursor but keeps the statement prepared.
    isc_dsql_free_statement(status, &stmt_, DSQL_close);
    return rows;
  }

 private:
  Connection& connection_;
  isc_stmt_handle stmt_ = 0;
  XSQLDA* in_ = nullptr;
  XSQLDA* out_ = nullptr;
  std::vector<Slot> in_slots_;
  std::vector<Slot> out_slots_;
};

// ---------------------------------------------------------------------------------------------

struct Function {
  std::string name;
  // The input arguments only; the returned value is not counted.
  int arguments;
};

// The module's functions as the database declares them.
std::vector<Function> DeclaredFunctions(Connection& connection, std::string module) {
  // The query compares in upper case, so the name given matches however the declaration spells it.
  // toupper needs the value of an unsigned char, hence the inner cast.
  for (char& c : module) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name is pasted into the SQL text between quotes, and a quote within it would end the
  // literal early.
  if (module.find('\'') != std::string::npos) throw ClientError{"bad module name " + module};
  // The catalogue has an argument row for the returned value too, hence the - 1: a function of two
  // arguments has three rows. The count is cast to text because the slots read VARCHAR only, and
  // the order by keeps the functions in the same order on each run.
  Statement query(connection,
                  "select cast(trim(f.rdb$function_name) as varchar(63) character set none),"
                  " cast((select count(*) from rdb$function_arguments a"
                  "   where a.rdb$function_name = f.rdb$function_name) - 1 as varchar(4) character set none)"
                  " from rdb$functions f"
                  " where upper(trim(f.rdb$module_name)) = '" + module + "' order by 1",
                  64);
  std::vector<Function> functions;
  for (const auto& row : query.Rows()) functions.push_back({*row.at(0), std::stoi(*row.at(1))});
  return functions;
}

// One call: which statement, which arguments, and the result it must give.
struct Call {
  // An index into main's functions, and into each worker's statements, which are built in the same
  // order.
  std::size_t function;
  std::vector<Text> arguments;
  // NULL and the empty text are different results, and the comparison keeps them apart.
  Text expected;
};

// Splits at commas, then each item at its first colon: "srv:data,:local" gives (srv, data) and an
// empty server with local. Empty items are skipped, and an item with no colon ends the program
// through Usage.
std::vector<std::pair<std::string, std::string>> ParseShares(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> shares;
  std::stringstream stream(list);
  std::string item;
  while (std::getline(stream, item, ',')) {
    if (item.empty()) continue;
    const auto colon = item.find(':');
    if (colon == std::string::npos) Usage("--shares takes SERVER:SHARE pairs (SERVER may be empty)");
    shares.emplace_back(item.substr(0, colon), item.substr(colon + 1));
  }
  return shares;
}

// Reads the VmRSS line of Linux's /proc, so the server must run where its pid is visible to this
// process. stol skips the blanks before the number and stops at the unit. -1 means no reading, for
// instance when the process is gone.
long ResidentKiB(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A barrier that can be used again and again: the last of count_ threads to arrive starts a new
// generation and wakes the others. Each party must call Wait equally often, or the rest wait for
// ever.
class Barrier {
 public:
  explicit Barrier(int count) : count_(count) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const long generation = generation_;
    if (++waiting_ == count_) {
      waiting_ = 0;
      ++generation_;
      changed_.notify_all();
    } else {
      // Waiting for the generation to change, not for a count, holds against spurious wakes and
      // against a fast thread that already waits in the next round.
      changed_.wait(lock, [&] { return generation_ != generation; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_;
  int waiting_ = 0;
  long generation_ = 0;
};

std::mutex report_mutex;

void Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(report_mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::vector<Text> texts = MakeTexts();
  const auto shares = ParseShares(options.shares);

  std::vector<Function> functions;
  std::vector<Call> calls;
  try {
    // The serial results, on one connection before any other exists.
    Connection serial(options.database);
    // Only functions that can be called are kept; the others are named in the output, so a gap in
    // the coverage shows.
    for (const Function& function : DeclaredFunctions(serial, options.module)) {
      if (function.arguments == 2 && shares.empty()) {
        std::printf("load: %s not called (no --shares)\n", function.name.c_str());
        continue;
      }
      if (function.arguments != 1 && function.arguments != 2) {
        std::printf("load: %s not called (%d arguments)\n", function.name.c_str(), function.arguments);
        continue;
      }
      functions.push_back(function);
    }
    if (functions.empty()) {
      std::fprintf(stderr, "load: the database declares no functions of module %s\n", options.module.c_str());
      return 1;
    }
    for (std::size_t f = 0; f < functions.size(); ++f) {
      const Function& function = functions[f];
      const std::string placeholders = function.arguments == 1 ? "?" : "?, ?";
      // Prepared once and run with each argument list; it is dropped before the next function's
      // turn.
      Statement statement(serial, "select " + function.name + "(" + placeholders + ") from rdb$database");
      std::vector<std::vector<Text>> argument_lists;
      if (function.arguments == 1) {
        for (const Text& text : texts) argument_lists.push_back({text});
      } else {
        for (const auto& share : shares) argument_lists.push_back({share.first, share.second});
        // The missing share is asked of the first listed server, so the path for a share that is
        // not found is exercised under load as well.
        argument_lists.push_back({shares.front().first, std::string("kelmar_no_such_share")});
      }
      for (auto& arguments : argument_lists) {
        // The call must come before the arguments are moved into the list in the next statement.
        Text expected = statement.Run(arguments);
        calls.push_back({f, std::move(arguments), std::move(expected)});
      }
    }
  } catch (const ClientError& error) {
    std::fprintf(stderr, "load: serial pass failed: %s\n", error.what.c_str());
    return 1;
  }
  // A few known answers, so a server that is not under a UTF-8 locale, or results that are
  // all the same, are noticed; the rest is checked by the unit and SQL tests.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> known = {
      {"KL_UPPERCASE", {"Hello, World!", "HELLO, WORLD!"}},
      {"KL_LOWERCASE", {"Hello, World!", "hello, world!"}},
      {"KL_UPPERCASE", {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}},
      {"KL_STRCONVUPPERWIDE", {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}},
      {"KL_STRCONVLOWERWIDE", {"Hello, World!", "hello, world!"}},
      {"KL_STRCONVWIDE", {"x", "\xEF\xBD\x98"}},
      {"KL_STRCONVHALF", {"Hello, World!", "Hello, World!"}},
      // What a server in the C locale got wrong before it read text as UTF-8.
      {"KL_STRCONVWIDE", {"abc \xEF\xBD\xB6\xEF\xBE\x9E",  // abc ｶﾞ -> ａｂｃ　ガ
                          "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83\xE3\x80\x80\xE3\x82\xAC"}},
      {"KL_STRCONVUPPERWIDE", {"Gr\xC3\xBC\xC3\x9F" "e", "GR\xC3\x9C\xC3\x9F" "E"}},  // Grüße -> GRÜßE
      {"KL_UPPERCASE", {"\xC3\xA0\xC3\xA9\xC3\xAE", "\xC3\x80\xC3\x89\xC3\x8E"}},  // àéî -> ÀÉÎ
      {"KL_STRCONVHALF", {"\xE3\x82\xAC\xEF\xBC\xA1", "\xEF\xBD\xB6\xEF\xBE\x9E" "A"}},  // ガＡ -> ｶﾞA
  };
  // Counts wrong answers from both checks below, so that all of them are printed before the run
  // gives up.
  int known_failures = 0;
  for (const Call& call : calls) {
    for (const auto& answer : known) {
      // An answer applies only if its function is declared and its input is among the texts;
      // otherwise it is not checked.
      if (functions[call.function].name != answer.first || call.arguments.at(0) != answer.second.first) continue;
      if (call.expected != Text(answer.second.second)) {
        std::printf("load: FAIL %s(%s) gave %s serially, expected %s\n", answer.first.c_str(),
                    Hex(call.arguments[0]).c_str(), Hex(call.expected).c_str(),
                    Hex(Text(answer.second.second)).c_str());
        ++known_failures;
      }
    }
  }
  // The listed shares must be found, the missing one not.
  for (const Call& call : calls) {
    if (functions[call.function].arguments != 2) continue;
    // The missing share must give the empty text, not NULL; a listed one must give something that
    // is neither.
    const bool missing = call.arguments.at(1) == Text("kelmar_no_such_share");
    if (missing ? call.expected != Text("") : (!call.expected || call.expected->empty())) {
      std::printf("load: FAIL %s(%s, %s) gave %s serially, expected %s\n", functions[call.function].name.c_str(),
                  Hex(call.arguments[0]).c_str(), Hex(call.arguments[1]).c_str(), Hex(call.expected).c_str(),
                  missing ? "''" : "a path");
      ++known_failures;
    } else {
      std::printf("load: %s('%s', '%s') = '%s'\n", functions[call.function].name.c_str(),
                  call.arguments[0].value_or("").c_str(), call.arguments[1]->c_str(), call.expected->c_str());
    }
  }
  // The serial results are the yardstick for the whole load, so with a wrong one there is no point
  // in starting it.
  if (known_failures > 0) return 1;
  std::printf("load: %zu functions, %zu distinct calls computed serially\n", functions.size(),
              calls.size());
  for (const Function& function : functions) std::printf("load:   %s\n", function.name.c_str());

  const int threads = options.threads;
  // With the defaults 100,000 calls come before the first reading and 900,000 between the two.
  const long long phase_calls[2] = {options.checkpoint, options.calls - options.checkpoint};
  std::atomic<long long> done{0};
  std::atomic<long long> failures{0};
  std::atomic<int> broken_threads{0};
  // The main thread is the extra party. It and each worker must pass the barrier six times: twice
  // before the calls and twice in each of the two phases.
  Barrier barrier(threads + 1);
  long rss[2] = {0, 0};

  // Each worker has its own connection and statements and shares only the read-only lists, the
  // atomic counters and the barrier. These are captured by reference, so main must join the
  // threads before they go out of scope.
  auto worker = [&](int id) {
    std::unique_ptr<Connection> connection;
    std::vector<std::unique_ptr<Statement>> statements;
    bool ready = true;
    try {
      connection = std::make_unique<Connection>(options.database);
      for (const Function& function : functions) {
        const std::string placeholders = function.arguments == 1 ? "?" : "?, ?";
        statements.push_back(std::make_unique<Statement>(
            *connection, "select " + function.name + "(" + placeholders + ") from rdb$database"));
      }
    } catch (const ClientError& error) {
      Report("load: thread " + std::to_string(id) + ": " + error.what);
      // A worker that cannot connect makes no calls but still passes each barrier; if it returned
      // here, all the others would wait for ever.
      ready = false;
      broken_threads++;
    }
    barrier.Wait();  // every connection is open
    barrier.Wait();  // the settling time is over
    // Spreads the starting points over the list, so that different functions run at the same
    // moment. With 390 calls and 16 threads, thread 1 starts at 24 and thread 2 at 48.
    std::size_t next = (calls.size() * static_cast<std::size_t>(id)) / static_cast<std::size_t>(threads);
    for (int phase = 0; phase < 2; ++phase) {
      // This thread's share of the phase's calls.
      const long long share = phase_calls[phase] / threads + (id < phase_calls[phase] % threads ? 1 : 0);
      for (long long k = 0; ready && k < share; ++k) {
        const Call& call = calls[next];
        // Wraps round at the end of the list. The position carries over into the second phase,
        // which goes on where the first stopped.
        next = (next + 1) % calls.size();
        try {
          const Text got = statements[call.function]->Run(call.arguments);
          if (got != call.expected) {
            // Each failure is counted, but only the first 20 are printed; the atomic increment
            // gives each thread a different number.
            if (failures++ < 20)
              Report("load: thread " + std::to_string(id) + ": " + functions[call.function].name + "(" +
                     Hex(call.arguments.at(0)) + (call.arguments.size() > 1 ? ", " + Hex(call.arguments[1]) : "") +
                     ") gave " + Hex(got) + ", serially " + Hex(call.expected));
          }
        } catch (const ClientError& error) {
          if (failures++ < 20)
            Report("load: thread " + std::to_string(id) + ": " + functions[call.function].name + ": " + error.what);
        }
        // A call that failed counts as made too; the failure has its own counter.
        done++;
      }
      // Between these two waits no worker makes a call, so the main thread reads the memory while
      // the connections are open but idle.
      barrier.Wait();  // phase done
      barrier.Wait();  // resident memory read
    }
    // The statements go first, since their destructors still use the connection.
    statements.clear();
    connection.reset();
  };

  std::vector<std::thread> pool;
  for (int id = 0; id < threads; ++id) pool.emplace_back(worker, id);
  // Returns once each worker has connected or given up; the workers then stand at the second wait
  // while the server settles.
  barrier.Wait();
  if (options.settle > 0) std::this_thread::sleep_for(std::chrono::duration<double>(options.settle));
  std::printf("load: %d connections open, server VmRSS %ld KiB\n", threads, ResidentKiB(options.server_pid));
  std::fflush(stdout);
  barrier.Wait();
  // The clock starts after the settling time, so connecting and settling do not count in the rate.
  const auto opened = std::chrono::steady_clock::now();
  for (int phase = 0; phase < 2; ++phase) {
    barrier.Wait();
    rss[phase] = ResidentKiB(options.server_pid);
    // Measured from the start of the first phase in both rounds, so the second line gives the time
    // and rate of all calls together.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    std::printf("load: after %lld calls (%.1f s, %.0f calls/s): server VmRSS %ld KiB\n", done.load(),
                seconds, static_cast<double>(done.load()) / seconds, rss[phase]);
    std::fflush(stdout);
    barrier.Wait();
  }
  for (auto& thread : pool) thread.join();

  // The checks below do not stop at the first failure; each prints its own line, and any of them
  // makes the run fail.
  bool ok = true;
  if (broken_threads > 0) {
    std::printf("load: FAIL %d of %d connections could not be set up\n", broken_threads.load(), threads);
    ok = false;
  }
  if (failures > 0) {
    std::printf("load: FAIL %lld of %lld calls gave an error or a different result\n", failures.load(),
                done.load());
    ok = false;
  }
  // Catches calls that were never made, such as the share of a thread without a connection, which
  // add nothing to the failures.
  if (done != options.calls) {
    std::printf("load: FAIL %lld calls made, %lld asked for\n", done.load(), options.calls);
    ok = false;
  }
  // A missing reading fails the run even when the memory check is off.
  if (rss[0] <= 0 || rss[1] <= 0) {
    std::printf("load: FAIL cannot read VmRSS of pid %ld\n", options.server_pid);
    ok = false;
  } else {
    // Relative to the reading at the checkpoint: from 200,000 to 203,000 KiB is 0.015, which is
    // over the tolerance of 0.01.
    const double growth = static_cast<double>(rss[1] - rss[0]) / static_cast<double>(rss[0]);
    std::printf("load: server VmRSS %ld KiB after %lld calls, %ld KiB after %lld calls (%+.2f %%)\n", rss[0],
                options.checkpoint, rss[1], options.calls, growth * 100.0);
    if (options.check_rss) {
      // A fall beyond the tolerance fails as well as a rise.
      if (growth > options.rss_tolerance || growth < -options.rss_tolerance) {
        std::printf("load: FAIL resident memory changed by more than %.0f %%\n", options.rss_tolerance * 100.0);
        ok = false;
      } else {
        std::printf("load: resident memory within %.0f %%\n", options.rss_tolerance * 100.0);
      }
    } else {
      std::printf("load: resident memory not checked (fewer than 10^6 calls)\n");
    }
  }
  std::printf("load: %s: %lld calls on %d connections, %lld failures\n", ok ? "ok" : "FAILED", done.load(),
              threads, failures.load());
  return ok ? 0 : 1;
}
