// The module's entry points, as the Firebird server binds them: C linkage, C calling
// convention, NUL-terminated byte strings in, a block from ib_util_malloc out.
#ifndef FB_UDF_KELMAR_H
#define FB_UDF_KELMAR_H

#if defined(_WIN32)
#define KL_UDF_CALL __cdecl
#else
#define KL_UDF_CALL
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

char* KL_UDF_CALL Kl_GetSharePath(const char* server, const char* share);
char* KL_UDF_CALL Kl_LowerCase(const char* text);
char* KL_UDF_CALL Kl_UpperCase(const char* text);
char* KL_UDF_CALL Kl_StrConvLowerWide(const char* text);
char* KL_UDF_CALL Kl_StrConvUpperWide(const char* text);
char* KL_UDF_CALL Kl_StrConvWide(const char* text);
char* KL_UDF_CALL Kl_StrConvHalf(const char* text);

#ifdef __cplusplus
}
#endif

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
