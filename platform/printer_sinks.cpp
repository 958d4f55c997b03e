// Printer sinks: a file appended to, or the standard input of a program started directly.
// Bytes are buffered and written in blocks, at a form feed and at Flush.
#include "platform/printer_sinks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

// Collects printed bytes in a 512-byte buffer and passes them in blocks to a descriptor, either an
// appended file or a pipe to a child program. Write first asks the subclass's Ready, which opens
// the descriptor on demand, then stores the byte; Flush and Close in the base class do the output.
// A failure sets failed_, which stays set for the life of the sink. PrinterSinkFromHostSetting
// keeps its sink in hostSink, while the two factory functions hand theirs to the caller.
extern char** environ;

namespace {

constexpr uint8_t kPrinterReady = 0x90;
constexpr uint8_t kPrinterError = 0x08;

// Writes all bytes to the descriptor; false when it refused them.
bool WriteFd(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, data, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the block: if 200 of 512 bytes go out, the next turn sends the
    // remaining 312.
    data += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

class BufferedSink : public PrinterBackend {
 public:
  uint8_t Write(uint8_t byte) override {
    if (!Ready()) return kPrinterError;
    buffer_[used_++] = byte;
    // A failed output shows up only at the byte that triggers a flush; the bytes buffered before
    // it have already returned ready.
    if (used_ == sizeof buffer_ || byte == 12) Flush();
    return failed_ ? kPrinterError : kPrinterReady;
  }
  void Flush() override {
    if (used_ == 0) return;
    if (fd_ < 0 || !WriteFd(fd_, buffer_, used_)) failed_ = true;
    // The buffer is emptied even after a failed write, which drops those bytes but keeps used_
    // inside the array.
    used_ = 0;
  }
  virtual void Close() {
    Flush();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 protected:
  virtual bool Ready() = 0;
  int fd_ = -1;
  bool failed_ = false;

 private:
  uint8_t buffer_[512] = {};
  size_t used_ = 0;
};

class FileSink : public BufferedSink {
 public:
  explicit FileSink(const char* path) : path_(path) {}
  ~FileSink() override { Close(); }

 protected:
  bool Ready() override {
    if (fd_ < 0 && !failed_) {
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd_ < 0) failed_ = true;
    }
    return !failed_;
  }

 private:
  std::string path_;
};

class CommandSink : public BufferedSink {
 public:
  explicit CommandSink(const char* const* argv) {
    for (const char* const* a = argv; a && *a; ++a) args_.emplace_back(*a);
  }
  ~CommandSink() override { Close(); }
  void Close() override {
    // The pipe must be closed before the wait: a program that reads to the end of its input would
    // otherwise not finish, and waitpid would block.
    BufferedSink::Close();
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

 protected:
  bool Ready() override {
    if (pid_ < 0 && !failed_) Start();
    return !failed_;
  }

 private:
  void Start() {
    if (args_.empty()) {
      failed_ = true;
      return;
    }
    // A program that ends early must not take this one with it: writes then fail instead.
    signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and not see its end.
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
      failed_ = true;
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    std::vector<char*> argv;
    for (std::string& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must not remain a reader of its own pipe, or writes would not fail once the
    // program has ended.
    close(pipeFds[0]);
    if (rc != 0) {
      close(pipeFds[1]);
      failed_ = true;
      return;
    }
    pid_ = pid;
    fd_ = pipeFds[1];
  }

  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

std::unique_ptr<BufferedSink> hostSink;

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

PrinterBackend* FilePrinterSink(const char* path) {
  return new FileSink(path);
}

PrinterBackend* CommandPrinterSink(const char* const* argv) {
  return new CommandSink(argv);
}

PrinterBackend* PrinterSinkFromHostSetting(const char* programDirectory) {
  // The previous sink is destroyed first, so a pointer from an earlier call is no longer valid,
  // even when the setting is now none.
  PrinterSinkClose();
  const std::string setting = HostSetting("PRINTER");
  if (setting == "none" || setting == "NONE") return nullptr;
  if (setting.rfind("command:", 0) == 0) {
    std::vector<std::string> words = SplitBlanks(setting.substr(8));
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    // argv points into words, which lives only for this block; the constructor copies the strings.
    hostSink = std::make_unique<CommandSink>(argv.data());
    return hostSink.get();
  }
  std::string path;
  if (setting.rfind("file:", 0) == 0 && setting.size() > 5) {
    path = setting.substr(5);
  } else {
    path = programDirectory && programDirectory[0] ? programDirectory : ".";
    path += "/KXPRINT.TXT";
  }
  hostSink = std::make_unique<FileSink>(path.c_str());
  return hostSink.get();
}

void PrinterSinkClose() {
  if (hostSink) hostSink->Close();
  hostSink.reset();
}
