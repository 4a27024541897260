// The module's root. Loading and unloading do no work: no configuration, handles or tables;
// everything an entry point needs is made and released inside its own call.
#include "fb_udf_kelmar.h"

#if defined(_WIN32)
#include "platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
