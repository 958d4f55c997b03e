// Exclusive use of a serial device, as other Linux programs expect it: a UUCP lock file
// ("LCK..ttyUSB0" holding the PID as ten digits and a newline) in the system's lock directory
// (the host setting LOCKDIR, else /var/lock, else /run/lock), taken over when its process is
// gone, and given up when the line closes or the program exits. The same process (after the
// door runner replaced the program, which keeps the PID) takes its own lock as held.
#pragma once
#include <string>

// The lock directory in use; "" when none can be written (the device is then used unlocked).
std::string LineLockDirectory();
// The lock file of a device: the device's own name after links are followed.
std::string LineLockPath(const std::string& device);
// Locks the device. true when this process holds the lock (or there is no lock directory);
// false when another live process does, with the reason naming it in *error.
bool LineLockAcquire(const std::string& device, std::string* error);
// Removes the lock file when it is this process's.
void LineLockRelease(const std::string& device);
// Every lock of this process given up: the exit (DosExit and the exit handlers), not the
// replacement of the program.
void LineLockReleaseAll();
