// What the share lookup computes, apart from how the result reaches the server.
#ifndef KL_SHAREINFO_H
#define KL_SHAREINFO_H

#include "udf_frame.h"

namespace kl {

// The local path of the share on the server (empty server: this computer), or empty text. A
// name holding a NUL names no share.
// The names are read in the code pages of their own, the path written in path_page.
WorkText GetSharePath(ArgumentText server, ArgumentText share, UINT server_page = CP_THREAD_ACP,
                      UINT share_page = CP_THREAD_ACP, UINT path_page = CP_THREAD_ACP);

}  // namespace kl

#endif
