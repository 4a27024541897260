// The part of Samba's libnetapi the Linux network service calls, declared
// here rather than through netapi.h: that header defines its own SHARE_INFO_502, NET_API_STATUS
// and NetApiBufferFree, which clash with the module's Windows-shaped ones. The C symbols are
// reached through this namespace, so the layer's own NetShareGetInfo and NetApiBufferFree
// (C++ linkage, in the global namespace) stay distinct from libnetapi's.
#ifndef KL_LINUX_SAMBA_NETAPI_H
#define KL_LINUX_SAMBA_NETAPI_H

#include <cstdint>

namespace kl::linux_layer::samba {

struct Context;  // libnetapi's struct libnetapi_ctx, opaque

// Level 2 share record of libnetapi; texts are UTF-8.
struct ShareInfo2 {
  const char* netname;
  std::uint32_t type;
  const char* remark;
  std::uint32_t permissions;
  std::uint32_t max_uses;
  std::uint32_t current_uses;
  const char* path;
  const char* passwd;
};

extern "C" {
std::uint32_t libnetapi_init(Context** context);
std::uint32_t libnetapi_free(Context* context);
std::uint32_t libnetapi_set_debuglevel(Context* context, const char* level);
std::uint32_t libnetapi_set_username(Context* context, const char* user);
std::uint32_t libnetapi_set_password(Context* context, const char* password);
// A null server asks the local computer; "" is refused.
std::uint32_t NetShareGetInfo(const char* server, const char* share, std::uint32_t level,
                              std::uint8_t** buffer);
std::uint32_t NetApiBufferFree(void* buffer);
}

}  // namespace kl::linux_layer::samba

#endif
