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

// The same where the argument is text in pages.input and the result is wanted in pages.output;
// with the thread's page for both, exactly the functions above. Byte-wise case maps in the
// output's page, width through the user's default locale on UTF-16 text.
WorkText UpperCase(ArgumentText text, TextPages pages);
WorkText LowerCase(ArgumentText text, TextPages pages);
WorkText StrConvUpperWide(ArgumentText text, TextPages pages);
WorkText StrConvLowerWide(ArgumentText text, TextPages pages);
WorkText StrConvWide(ArgumentText text, TextPages pages);
WorkText StrConvHalf(ArgumentText text, TextPages pages);

}  // namespace kl

#endif
