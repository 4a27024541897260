// What the text entry points compute, apart from how the result reaches the server: each
// gives the final working text of its argument.
#ifndef KL_STRCONV_H
#define KL_STRCONV_H

#include "udf_frame.h"

namespace kl {

WorkText UpperCase(HostString text);
WorkText LowerCase(HostString text);
WorkText StrConvUpperWide(HostString text);
WorkText StrConvLowerWide(HostString text);
WorkText StrConvWide(HostString text);
WorkText StrConvHalf(HostString text);

}  // namespace kl

#endif
