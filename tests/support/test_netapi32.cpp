// The test netapi32.dll: NetShareGetInfo at level 502 over a few fixed shares, and
// NetApiBufferFree, counting every record so a test can see each one given back exactly once.
#include "test_netapi32.h"

#include <windows.h>
#include <lm.h>

#include <cwchar>
#include <mutex>
#include <set>

namespace {

// Each exported function holds this lock for its whole body, so the set and the counters change
// together and a reader sees them in step. NewRecord runs with it already held and must not take
// it: a std::mutex cannot be locked twice by one thread.
std::mutex lock;
// Addresses handed out and not yet freed. Membership here is the one test of whether a pointer may
// go to HeapFree.
std::set<void*> outstanding;
long handed_out = 0, given_back = 0, foreign_frees = 0, null_names = 0, other_levels = 0;

bool Same(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b) == 0; }

struct Share {
  const wchar_t* name;
  const wchar_t* path;  // null: a record without a path
  NET_API_STATUS status;
};

// The status is returned along with the record, so the last row gives both an error and a block
// that counts as outstanding until it is freed.
const Share kShares[] = {
    {L"kelmar", L"C:\\kelmar\\data", NERR_Success},
    {L"nopath", nullptr, NERR_Success},
    {L"accent", L"C:\\caf\u00e9", NERR_Success},
    {L"kanji", L"C:\\\u65e5\u672c", NERR_Success},
    {L"failbuf", L"C:\\not\\given", NERR_NetNameNotFound},
};

// One block: the record, then its texts.
SHARE_INFO_502* NewRecord(const Share& share) {
  const std::size_t name_units = std::wcslen(share.name) + 1;
  const std::size_t path_units = share.path != nullptr ? std::wcslen(share.path) + 1 : 0;
  // The lengths include the NULs: for "kelmar" the name takes 7 units and the path 15, so the path
  // starts at texts + 7. Zeroed memory leaves the fields not set below at 0, which is how a share
  // without a path gets a null shi502_path.
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                          sizeof(SHARE_INFO_502) + (name_units + path_units) * sizeof(wchar_t));
  if (block == nullptr) return nullptr;
  SHARE_INFO_502* record = static_cast<SHARE_INFO_502*>(block);
  wchar_t* texts = reinterpret_cast<wchar_t*>(record + 1);
  std::wmemcpy(texts, share.name, name_units);
  record->shi502_netname = texts;
  if (share.path != nullptr) {
    std::wmemcpy(texts + name_units, share.path, path_units);
    record->shi502_path = texts + name_units;
  }
  record->shi502_type = STYPE_DISKTREE;
  record->shi502_max_uses = static_cast<DWORD>(-1);
  return record;
}

}  // namespace

extern "C" {

// The order of the checks decides what is counted: a call with a null name and a wrong level adds
// to null_names only. The output pointer is cleared before the other checks, so each later failure
// without a record leaves it null.
NET_API_STATUS WINAPI NetShareGetInfo(LMSTR servername, LMSTR netname, DWORD level, LPBYTE* bufptr) {
  std::lock_guard<std::mutex> guard(lock);
  if (bufptr == nullptr) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  if (servername == nullptr || netname == nullptr) {
    ++null_names;
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 502) {
    ++other_levels;
    return ERROR_INVALID_LEVEL;
  }
  if (servername[0] != 0 && !Same(servername, L"TESTSRV") && !Same(servername, L"\\\\TESTSRV"))
    return ERROR_BAD_NETPATH;
  for (const Share& share : kShares) {
    if (!Same(netname, share.name)) continue;
    SHARE_INFO_502* record = NewRecord(share);
    if (record == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    outstanding.insert(record);
    ++handed_out;
    *bufptr = reinterpret_cast<LPBYTE>(record);
    return share.status;
  }
  return NERR_NetNameNotFound;
}

NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer) {
  std::lock_guard<std::mutex> guard(lock);
  // A second free of the same record finds its address already erased and counts as foreign, as
  // null does. Erasing and freeing under one lock keeps a reused heap address from meeting its old
  // entry.
  if (outstanding.erase(buffer) == 0) {
    ++foreign_frees;  // never freed: it is not ours
    return ERROR_INVALID_PARAMETER;
  }
  ++given_back;
  HeapFree(GetProcessHeap(), 0, buffer);
  return NERR_Success;
}

long KL_TEST_NETAPI_API TestNetapi_HandedOut() {
  std::lock_guard<std::mutex> guard(lock);
  return handed_out;
}
long KL_TEST_NETAPI_API TestNetapi_GivenBack() {
  std::lock_guard<std::mutex> guard(lock);
  return given_back;
}
long KL_TEST_NETAPI_API TestNetapi_ForeignFrees() {
  std::lock_guard<std::mutex> guard(lock);
  return foreign_frees;
}
long KL_TEST_NETAPI_API TestNetapi_NullNames() {
  std::lock_guard<std::mutex> guard(lock);
  return null_names;
}
long KL_TEST_NETAPI_API TestNetapi_OtherLevels() {
  std::lock_guard<std::mutex> guard(lock);
  return other_levels;
}

}  // extern "C"
