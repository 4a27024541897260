// Slots for share lookups and their end with the server (lookup_slots.h).
//
// A server told to stop (the guardian's SIGTERM) waits for the threads that run in a module; a
// thread in a lookup of a silent host would hold it until the lookup's deadline, past the time
// the guardian allows before it kills the server. So the first lookup asks the server's client
// library, when the process has one, to call StopAllLookups before the engine shuts down. The
// module is then kept loaded for the life of the process, since the library calls back into it.
#include "lookup_slots.h"

#include <dlfcn.h>
#include <ibase.h>
#include <signal.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace kl::linux_layer {
namespace {

struct Slots {
  std::mutex mutex;
  std::condition_variable freed;
  int in_flight = 0;
  std::map<std::string, int> per_host;
  std::set<pid_t> processes;
  bool stopping = false;
};

// Never destroyed: a server thread may still leave a lookup while the process exits.
Slots& TheSlots() {
  static Slots* const slots = new Slots;
  return *slots;
}

int OnServerShutdown(const int /*reason*/, const int /*mask*/, void* /*arg*/) {
  StopAllLookups();
  return 0;
}

// Keeps this module loaded for good: the callback must outlive any unloading by the server.
bool PinThisModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OnServerShutdown), &info) == 0 || info.dli_fname == nullptr)
    return false;
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// In a process without Firebird's client library (a test program) there is nothing to hook.
void HookServerShutdown() {
  using Register = decltype(&fb_shutdown_callback);
  const auto register_callback = reinterpret_cast<Register>(dlsym(RTLD_DEFAULT, "fb_shutdown_callback"));
  if (register_callback == nullptr || !PinThisModule()) return;
  ISC_STATUS_ARRAY status{};
  register_callback(status, &OnServerShutdown, fb_shut_preproviders, nullptr);
}

}  // namespace

LookupSlot::LookupSlot(const std::string& host) : host_(host) {
  static std::once_flag hooked;
  std::call_once(hooked, HookServerShutdown);
  Slots& slots = TheSlots();
  std::unique_lock<std::mutex> lock(slots.mutex);
  const auto free = [&] {
    return slots.stopping ||
           (slots.in_flight < kMostLookups && slots.per_host[host_] < kMostLookupsPerHost);
  };
  if (!slots.freed.wait_for(lock, kSlotWait, free) || slots.stopping) {
    if (slots.per_host[host_] == 0) slots.per_host.erase(host_);
    return;
  }
  ++slots.in_flight;
  ++slots.per_host[host_];
  held_ = true;
}

LookupSlot::~LookupSlot() {
  if (!held_) return;
  Unwatch();
  Slots& slots = TheSlots();
  {
    std::lock_guard<std::mutex> lock(slots.mutex);
    --slots.in_flight;
    if (--slots.per_host[host_] == 0) slots.per_host.erase(host_);
  }
  slots.freed.notify_all();
}

bool LookupSlot::Watch(pid_t pid) {
  Slots& slots = TheSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  if (slots.stopping) {
    kill(pid, SIGKILL);
    return false;
  }
  slots.processes.insert(pid);
  pid_ = pid;
  return true;
}

void LookupSlot::Unwatch() {
  if (pid_ == 0) return;
  Slots& slots = TheSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  slots.processes.erase(pid_);
  pid_ = 0;
}

void StopAllLookups() {
  Slots& slots = TheSlots();
  {
    std::lock_guard<std::mutex> lock(slots.mutex);
    slots.stopping = true;
    // Each is a child not yet reaped (Unwatch comes first), so the pid is still its own.
    for (const pid_t pid : slots.processes) kill(pid, SIGKILL);
  }
  slots.freed.notify_all();
}

}  // namespace kl::linux_layer
