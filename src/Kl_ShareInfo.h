// What the share lookup computes, apart from how the result reaches the server.
#ifndef KL_SHAREINFO_H
#define KL_SHAREINFO_H

#include "udf_frame.h"

namespace kl {

// The local path of the share on the server (empty server: this computer), or empty text. A
// name holding a NUL names no share.
WorkText GetSharePath(ArgumentText server, ArgumentText share);

}  // namespace kl

#endif
