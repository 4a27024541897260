// How many share lookups run at once in this module, and their end when the server stops.
//
// Each lookup is a process of its own (net_services.cpp), and any SQL user can start one, so
// they are bounded: at most kMostLookups in flight in the module, at most kMostLookupsPerHost
// of them for one server name, so a host that accepts and never answers holds a few slots and
// never all of them. A lookup that finds no slot within kSlotWait gives up (the caller reads
// that as no answer). When the database server shuts down, every lookup in flight is killed
// and every waiting or later one gives up at once, so the server's threads leave the module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace kl::linux_layer {

constexpr int kMostLookups = 32;
constexpr int kMostLookupsPerHost = 8;
constexpr std::chrono::milliseconds kSlotWait{1000};

// A slot for one lookup of a host, held while the object lives; Held() is false when none came
// within kSlotWait or the server is stopping. While held, the lookup's process is registered
// with Watch, so that a stopping server kills it.
class LookupSlot {
 public:
  explicit LookupSlot(const std::string& host);
  LookupSlot(const LookupSlot&) = delete;
  LookupSlot& operator=(const LookupSlot&) = delete;
  ~LookupSlot();
  bool Held() const { return held_; }
  // Registers the lookup's process; false (and the process killed) when the server is stopping.
  bool Watch(pid_t pid);
  // Ends the registration before the process is reaped, so its pid is never signalled again.
  void Unwatch();

 private:
  std::string host_;
  bool held_ = false;
  pid_t pid_ = 0;
};

// Stops every lookup now and for good, as a stopping server does.
void StopAllLookups();

}  // namespace kl::linux_layer
