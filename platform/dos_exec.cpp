// Child programs: a program with an argument vector (no shell), the command shell, and the
// immediate exit. The screen is handed to the host terminal around every child.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dos.h"
#include "platform/events.h"
#include "platform/line_lock.h"
#include "platform/screen.h"

namespace {

// Starts the program and waits for it; -1 when it could not be started. A close-on-exec pipe
// tells the parent whether execvp failed in the child.
int RunChild(const char* program, const char* const* argv) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    DosSetLastError(kDosErrTooManyOpen);
    return -1;
  }
  std::fflush(nullptr);
  // Ctrl-C at the terminal belongs to the child: the program waits it out. Ignored from
  // before the fork, so that a signal the child sends at once cannot reach the program's own
  // handler; the child puts the defaults back.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t pid = fork();
  if (pid < 0) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    close(report[0]);
    close(report[1]);
    DosSetLastError(8);  // insufficient memory
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execvp(program, const_cast<char* const*>(argv));
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int childErr = 0;
  ssize_t got;
  do got = read(report[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    DosSetLastError(childErr == ENOENT ? kDosErrFileNotFound : kDosErrAccessDenied);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunWithScreenHandedOver(const char* program, const char* const* argv) {
  ScreenRenderer* screen = PcRenderer();
  if (screen) screen->Suspend();
  int result = RunChild(program, argv);
  if (screen) screen->Resume();
  return result;
}

volatile sig_atomic_t breakPending = 0;
DosBreakHandler breakHandler = nullptr;

void OnInterruptSignal(int) {
  breakPending = 1;
}

// Runs at every poll: a Ctrl-Break that came is handed to the program's handler.
void DeliverBreak() {
  if (!breakPending) return;
  breakPending = 0;
  if (breakHandler && breakHandler() == 0) DosExit(1);
}

}  // namespace

void DosSetBreakHandler(DosBreakHandler handler) {
  breakHandler = handler;
  breakPending = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler ? OnInterruptSignal : SIG_DFL;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  if (handler)
    PcAddInterrupt(DeliverBreak);
  else
    PcRemoveInterrupt(DeliverBreak);
}

int DosExec(const char* program, const char* const* argv) {
  if (!program || !*program) {
    DosSetLastError(kDosErrFileNotFound);
    return -1;
  }
  const char* fallback[] = {program, nullptr};
  return RunWithScreenHandedOver(program, argv && argv[0] ? argv : fallback);
}

int DosShell(const char* commandLine) {
  const char* shell = DosGetEnv("COMSPEC");
  if (!shell || !*shell) shell = DosGetEnv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  if (!commandLine || !*commandLine) {
    const char* argv[] = {shell, nullptr};
    return RunWithScreenHandedOver(shell, argv);
  }
  const char* argv[] = {shell, "-c", commandLine, nullptr};
  return RunWithScreenHandedOver(shell, argv);
}

void DosExit(int status) {
  // The host terminal is given back even on this road out; nothing else is cleaned up.
  if (ScreenRenderer* screen = PcRenderer()) screen->Close();
  // The serial devices' lock files go with the process (not with a replacement of it).
  LineLockReleaseAll();
  std::fflush(nullptr);
  _exit(status);
}

int DosReplaceProgram(const char* program, const char* const* argv) {
  if (!program || !*program) {
    DosSetLastError(kDosErrFileNotFound);
    return -1;
  }
  const char* fallback[] = {program, nullptr};
  const char* const* list = argv && argv[0] ? argv : fallback;
  // A program that is not there is found out before the terminal is handed over.
  if (access(program, X_OK) != 0) {
    DosSetLastError(errno == ENOENT ? kDosErrFileNotFound : kDosErrAccessDenied);
    return -1;
  }
  ScreenRenderer* screen = PcRenderer();
  if (screen) screen->Suspend();
  std::fflush(nullptr);
  // The signals the program changed go back to their defaults for the new program.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  execv(program, const_cast<char* const*>(list));
  int err = errno;
  DosSetBreakHandler(breakHandler);
  if (screen) screen->Resume();
  DosSetLastError(err == ENOENT ? kDosErrFileNotFound : kDosErrAccessDenied);
  return -1;
}

std::string DosOwnProgramPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  return std::string(path);
}
