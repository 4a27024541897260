// The platform services the module calls: the Windows API itself on Windows, and on Linux
// the module's own stand-in with the same names and contracts. Callers never see the split.
#ifndef KL_PLATFORM_H
#define KL_PLATFORM_H

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <lm.h>
#else
#include "linux/win_services.h"
#endif

#endif
