// Share lookup entry point: the local path of a share, through the platform's NetShareGetInfo.
#include "Kl_ShareInfo.h"

#include "fb_udf_kelmar.h"

namespace kl {
namespace {

// Owns the record the platform hands out and gives it back once, also when an exception
// leaves the computation on the way.
class NetBuffer {
 public:
  NetBuffer() = default;
  NetBuffer(const NetBuffer&) = delete;
  NetBuffer& operator=(const NetBuffer&) = delete;
  ~NetBuffer() {
    if (buffer_ != nullptr) NetApiBufferFree(buffer_);
  }
  LPBYTE* Receive() { return &buffer_; }
  LPBYTE Get() const { return buffer_; }

 private:
  LPBYTE buffer_ = nullptr;
};

// A NUL-terminated copy the platform can read; an empty text is an empty string, never null.
WideText NulTerminated(const WorkText& text, UINT code_page) {
  WideText wide = ToWide(text, code_page);
  wide.push_back(WCHAR());
  return wide;
}

}  // namespace

// Every failure status reads as empty text: the server is asked, never told.
WorkText GetSharePath(ArgumentText server, ArgumentText share, UINT server_page, UINT share_page,
                      UINT path_page) {
  WorkText path;
  const WorkText server_text = ReadArgument(server);
  const WorkText share_text = ReadArgument(share);
  // The platform reads a name up to its NUL: asked, it would answer for another name.
  if (server_text.find('\0') != WorkText::npos || share_text.find('\0') != WorkText::npos) return path;
  WideText server_name = NulTerminated(server_text, server_page);
  WideText share_name = NulTerminated(share_text, share_page);
  NetBuffer buffer;
  const NET_API_STATUS status = NetShareGetInfo(&server_name[0], &share_name[0], 502, buffer.Receive());
  if (status == NERR_Success && buffer.Get() != nullptr) {
    const SHARE_INFO_502* record = reinterpret_cast<const SHARE_INFO_502*>(buffer.Get());
    path = FromWide(static_cast<const WCHAR*>(record->shi502_path), path_page);
  }
  return path;
}

}  // namespace kl

extern "C" {

char* KL_UDF_CALL Kl_GetSharePath(const char* server, const char* share) {
  return kl::RunEntryPoint([=] { return kl::GetSharePath(server, share); });
}

}  // extern "C"
