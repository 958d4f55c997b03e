// Shared by the files of the DOS services: the errno to DOS error translation.
#pragma once
#include <string>

// The DOS error code for a host errno; hostPath tells a missing file (2) from a missing
// directory part (3).
int DosErrorFromErrno(int err, const std::string& hostPath);
