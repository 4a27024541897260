// What the text entry points compute, apart from how the result reaches the server: each
// gives the final working text of its argument. A counted argument's NUL bytes are text like
// any other: what follows them is mapped too.
#ifndef KL_STRCONV_H
#define KL_STRCONV_H

#include "udf_frame.h"

namespace kl {

WorkText UpperCase(ArgumentText text);
WorkText LowerCase(ArgumentText text);
WorkText StrConvUpperWide(ArgumentText text);
WorkText StrConvLowerWide(ArgumentText text);
WorkText StrConvWide(ArgumentText text);
WorkText StrConvHalf(ArgumentText text);

}  // namespace kl

#endif
