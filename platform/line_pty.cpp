// A local program as the remote, on a pseudo-terminal.
#include "platform/line_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

// Runs a local command as the remote end of a line, over a pseudo-terminal. OpenPtyLine splits the
// command text into words, forks, and makes the slave side the child's standard streams, while the
// parent keeps the master descriptor for the inherited descriptor code to read and write. From
// then on the object tracks the child through pid_, which turns to -1 once the child is reaped.
// HandOver and AdoptPtyLine carry the descriptor, pid and command to another object as text.
std::vector<std::string> LineSplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone starts a word, so "" gives an empty argument. The text a "b c"d gives the
      // two words a and b cd, and an unclosed quote runs to the end.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

PtyLine::PtyLine(int master, int pid, std::string command)
    : FdLine(master, master, true), pid_(pid), command_(std::move(command)) {}

PtyLine::~PtyLine() {
  if (pid_ > 0) {
    kill(pid_, SIGHUP);
    kill(pid_, SIGTERM);
    // This waits without a time limit, so the destructor returns only once the program has ended.
    Reap(true);
  }
}

void PtyLine::Reap(bool wait) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  // Forgetting the pid matters: the number may be reused, and kill with -1 would signal other
  // processes. ECHILD means there is no such child left to wait for.
  if (r == pid_ || (r < 0 && errno == ECHILD)) pid_ = -1;
}

void PtyLine::Service() {
  FdLine::Service();
  if (pid_ > 0) Reap(false);
}

uint8_t PtyLine::ModemLines() {
  // Output of a program that has ended may still be waiting: carrier stays until it is read.
  bool alive = pid_ > 0 || !in_.Empty();
  if (eof_ && in_.Empty()) alive = false;
  return alive ? static_cast<uint8_t>(kLineCts | kLineDsr | kLineDcd) : 0;
}

void PtyLine::SetControl(bool dtr, bool rts) {
  (void)rts;
  // Only a drop after DTR was once raised counts, so a first call with DTR off does not end the
  // program.
  if (dtr) {
    dtrSeen_ = true;
  } else if (dtrSeen_ && pid_ > 0) {
    kill(pid_, SIGHUP);  // DTR dropped: hang up on the program
  }
}

LineBackEnd* OpenPtyLine(const std::string& command, std::string* error) {
  std::vector<std::string> words = LineSplitWords(command);
  if (words.empty()) {
    *error = "no command given for the pseudo-terminal line";
    return nullptr;
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  const char* slaveName = ptsname(master);
  std::string slave = slaveName ? slaveName : "";
  // An exec failure is reported through this pipe (closed on a successful exec).
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) {
    *error = std::string("cannot start the command: ") + std::strerror(errno);
    close(master);
    return nullptr;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start the command: ") + std::strerror(errno);
    close(master);
    close(report[0]);
    close(report[1]);
    return nullptr;
  }
  if (pid == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY below requires.
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(127);
    ioctl(s, TIOCSCTTY, 0);
    termios t{};
    if (tcgetattr(s, &t) == 0) {
      // Raw mode turns off echo, line editing and newline translation, so bytes pass unchanged.
      cfmakeraw(&t);
      tcsetattr(s, TCSANOW, &t);
    }
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
    close(master);
    signal(SIGXFSZ, SIG_DFL);  // the program's own file services ignore it; the child must not
    execvp(argv[0], argv.data());
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  // The parent's copy must go first, or the read below would never see the end of the pipe. A
  // successful exec then gives 0 bytes, a failed one the child's errno.
  close(report[1]);
  int childErrno = 0;
  ssize_t got = read(report[0], &childErrno, sizeof childErrno);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    waitpid(pid, nullptr, 0);
    close(master);
    *error = words[0] + ": " + std::strerror(childErrno);
    return nullptr;
  }
  return new PtyLine(master, pid, command);
}

std::string PtyLine::HandOver() {
  if (readFd_ < 0) return std::string();
  PrepareHandOver();
  // The command comes last because it may itself contain colons.
  return "ptyfd:" + std::to_string(readFd_) + ":" + std::to_string(pid_) + ":" + command_;
}

// Takes the text without its "ptyfd:" prefix. F_GETFD only tests that the descriptor number is
// open in this process.
LineBackEnd* AdoptPtyLine(const std::string& text, std::string* error) {
  std::vector<std::string> parts = LineHandOverParts(text, 3);
  int fd = -1, pid = -1;
  if (parts.size() != 3 ||
      std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), fd).ec != std::errc() ||
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), pid).ec != std::errc() ||
      fcntl(fd, F_GETFD) < 0) {
    *error = "no inherited pseudo-terminal line \"" + text + "\"";
    return nullptr;
  }
  return new PtyLine(fd, pid, parts[2]);
}
