// Counters of the test netapi32.dll, which stands in for the network service under Wine (whose
// own NetShareGetInfo answers every share with 2310). Its shares, server "" or "TESTSRV":
//   kelmar   -> path C:\kelmar\data          nopath  -> a record whose path is null
//   accent   -> path C:\café (1252 text)     kanji   -> path C:\日本 (932 text)
//   failbuf  -> status 2310 with a record still handed out (the caller frees it all the same)
// Any other share or server: 2310 and no record.
#ifndef KL_TEST_NETAPI32_H
#define KL_TEST_NETAPI32_H

#define KL_TEST_NETAPI_API __cdecl

extern "C" {
// Records handed out and given back, frees of pointers it never handed out (null included),
// calls with a null server or share name, and calls at a level other than 502.
long KL_TEST_NETAPI_API TestNetapi_HandedOut();
long KL_TEST_NETAPI_API TestNetapi_GivenBack();
long KL_TEST_NETAPI_API TestNetapi_ForeignFrees();
long KL_TEST_NETAPI_API TestNetapi_NullNames();
long KL_TEST_NETAPI_API TestNetapi_OtherLevels();
}

#endif
