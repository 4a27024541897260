// The test both the module and the lookup program make of the folder for Samba's files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace kl::linux_layer {

// A real folder (no link) of this process's user that nobody else may enter.
inline bool IsPrivateFolder(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace kl::linux_layer
