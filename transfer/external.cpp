// External protocols: the batch file found and started on the line with an argument vector,
// the work directory of a receive, the list files, and the results afterwards: received files
// moved out of the work directory (duplicates into "DUPS", never over an existing file), the
// log lines and the current call's byte counts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/line_child.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "transfer/framing.h"
#include "transfer/frontend.h"
#include "transfer/stats.h"
#include "transfer/xferui.h"

namespace {

constexpr char kWorkName[] = "KX$WORK$";
constexpr char kDupsName[] = "DUPS";
constexpr char kXmitList[] = "KX_XMIT.LST";
constexpr char kTwoWayFile[] = "TWOWAY.BBS";
constexpr int kCommandLineLimit = 90;  // the files named on the command line

struct ReceivedFile {
  std::string name;
  int64_t size = 0;
  bool duplicate = false;
  bool moved = false;
};

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

std::string CurrentDirectory() {
  char dir[kHostPathMax];
  if (!DosGetCurrentDirectory(dir, sizeof dir)) return "";
  return dir;
}

// Writes a whole text to a new file; false (reported) when it cannot be written whole.
bool WriteTextFile(const std::string& path, const std::string& text) {
  const int handle = CreateRetry(path.c_str());
  if (handle < 0) return false;
  const bool ok = WriteRetry(handle, text.data(), int(text.size())) == int(text.size());
  if (CloseReport(handle, path.c_str()) != 0 || !ok) {
    if (!ok) ReportFileError("write", path.c_str());
    return false;
  }
  return true;
}

// The places the batch files are looked for before PATH: the program directory, then the
// protocol scripts installed with the program.
std::vector<std::string> ScriptPlaces() {
  std::vector<std::string> places;
  places.emplace_back(ProgramDirectory[0] != 0 ? ProgramDirectory : ".");
  // As for the screen texts: the data directory named by the host setting, else the one of
  // the tree the program was installed in (wherever it was put), the configured one, and the
  // source tree's (a built, not installed, program).
  const std::string data = HostSetting("DATADIR");
  if (!data.empty()) {
    places.push_back(data + "/protocols");
    return places;
  }
  const std::string installed = DosProgramFileDirectory();
  if (!installed.empty()) places.push_back(installed + "/" KX_DATA_DIR_FROM_PROGRAM "/protocols");
  places.push_back(std::string(KX_DATA_DIR) + "/protocols");
  places.push_back(std::string(KX_SOURCE_DATA_DIR) + "/protocols");
  return places;
}

// Files in the work directory: every plain file, hidden ones too (a received name may start
// with a dot).
std::vector<ReceivedFile> FilesInWorkDirectory() {
  std::vector<ReceivedFile> files;
  DosFindData found;
  for (int r = DosFindFirst("*", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, &found);
       r == 0; r = DosFindNext(&found)) {
    if (found.attr & (kAttrDirectory | kAttrVolume)) continue;
    if (std::strcmp(found.name, kTwoWayFile) == 0) continue;
    ReceivedFile f;
    f.name = found.name;
    const int handle = DosOpen(found.name, kDosRead);
    f.size = handle >= 0 ? DosFileSize(handle) : int64_t(found.size);
    if (handle >= 0) DosClose(handle);
    files.push_back(f);
  }
  DosFindClose(&found);
  return files;
}

// Directories a program made in the work directory: moved along as they are (never over an
// existing name; into DUPS when the name is taken).
void MoveDirectories(const std::string& work, const std::string& download) {
  std::vector<std::string> names;
  DosFindData found;
  for (int r = DosFindFirst("*", kAttrDirectory | kAttrHidden | kAttrSystem, &found); r == 0;
       r = DosFindNext(&found)) {
    if (!(found.attr & kAttrDirectory)) continue;
    if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) continue;
    names.emplace_back(found.name);
  }
  DosFindClose(&found);
  for (const std::string& name : names) {
    const std::string from = Join(work, name);
    std::string to = Join(download, name);
    if (DosGetAttributes(to.c_str()) >= 0) {
      const std::string dups = Join(download, kDupsName);
      DosMakeDirectory(dups.c_str());
      to = Join(dups, name);
      for (int n = 1; DosGetAttributes(to.c_str()) >= 0 && n < 10000; ++n)
        to = Join(dups, name + "~" + std::to_string(n));
    }
    if (DosRename(from.c_str(), to.c_str()) != 0)
      XferPrint("\r\n ERROR: cannot move %s; it stays in %s\r\n", name.c_str(), work.c_str());
  }
}

// A name in DUPS that no file has yet: the name itself, else "stem~N.ext".
std::string UniqueDuplicateName(const std::string& dups, const std::string& name) {
  if (!FileExists(Join(dups, name).c_str())) return name;
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = stem + "~" + std::to_string(n) + ext;
    if (!FileExists(Join(dups, candidate).c_str())) return candidate;
  }
  return "";
}

// Moves a received file from the work directory into the download directory, or into DUPS
// when the name is taken there. Never replaces a file; the file stays where it is when no
// move succeeds.
void MoveReceived(const std::string& work, const std::string& download, ReceivedFile* f) {
  const std::string from = Join(work, f->name);
  const std::string to = Join(download, f->name);
  if (!FileExists(to.c_str()) && DosRename(from.c_str(), to.c_str()) == 0) {
    f->moved = true;
    return;
  }
  const std::string dups = Join(download, kDupsName);
  DosMakeDirectory(dups.c_str());
  for (int attempt = 0; attempt < 3 && !f->moved; ++attempt) {
    const std::string name = UniqueDuplicateName(dups, f->name);
    if (name.empty()) break;
    if (DosRename(from.c_str(), Join(dups, name).c_str()) == 0) {
      f->moved = true;
      f->duplicate = true;
      f->name = name;
    }
  }
  if (f->duplicate) {
    XferPrint("\r\nDUPLICATE: %s\r\n", f->name.c_str());
  } else if (!f->moved) {
    XferPrint("\r\n ERROR: cannot move %s; it stays in %s\r\n", f->name.c_str(), work.c_str());
  }
}

// Received bytes the program has not read yet; they belong to the protocol program.
std::vector<uint8_t> TakePending() {
  std::vector<uint8_t> pending;
  uint8_t buf[512];
  for (;;) {
    if (ComRxCount() == 0) break;
    const size_t n = ComGetBytes(buf, sizeof buf);
    if (n == 0) break;
    pending.insert(pending.end(), buf, buf + n);
  }
  return pending;
}

// A text of the log's time form without its leading blanks.
std::string ElapsedText() {
  char elapsed[16];
  CopyBounded(elapsed,
              FormatHms(int(ElapsedSeconds / 3600), int(ElapsedSeconds / 60 % 60),
                        int(ElapsedSeconds % 60)),
              sizeof elapsed);
  const char* p = elapsed;
  while (*p == ' ') ++p;
  return p;
}

// The door runner splits its command line at blanks, a '"' grouping words; a word that holds
// a '"' itself cannot travel that way, so such a run goes to the program directly.
bool OverlayWordsFit(const std::vector<const char*>& argv) {
  for (const char* word : argv)
    if (word != nullptr && std::strchr(word, '"') != nullptr) return false;
  return true;
}

}  // namespace

ExternalTransfer OverlayTransfer;

int RunExternal(const char* action, const char* name, char slotLetter) {
  const int slot = SlotIndex(slotLetter);
  if (!SlotIsExternal(slot)) return -1;
  const ExternalProtocol& rec = Settings.externalProtocols[slot - kFirstExternalSlot];
  char protocol[24];
  {
    const char* table = ProtocolNameSlot(slot);
    if (table != nullptr) {
      int n = kProtocolNameWidth;
      while (n > 0 && table[n - 1] == ' ') --n;
      FormatText(protocol, sizeof protocol, "%.*s", n, table);
    } else {
      // The name table holds the names in capitals.
      FormatText(protocol, sizeof protocol, "%s", rec.name);
      UpperText(protocol);
    }
  }
  const bool twoWay = rec.twoWay == 'Y';
  if (!twoWay && (name == nullptr || name[0] == 0)) return 1;
  transferAlive = 1;
  const bool receiving = std::strcmp(action, "RX") == 0;

  // The batch file: its code and the action word.
  char code[3] = {rec.batCode[0], rec.batCode[1], 0};
  Trim(code);
  char batch[8];
  FormatText(batch, sizeof batch, "%s%s", code, action);
  const std::vector<std::string> places = ScriptPlaces();
  std::vector<const char*> dirs;
  for (const std::string& p : places) dirs.push_back(p.c_str());
  dirs.push_back(nullptr);
  char program[kHostPathMax];
  const int found = DosFindProgram(batch, dirs.data(), program, sizeof program);
  if (found < 0) {
    char text[64];
    FormatText(text, sizeof text, "find the protocol program %s", batch);
    ShowCannot(text);
    WaitKeyTimed(400);
    return -1;
  }
  if (found > 0) {
    char text[kHostPathMax + 40];
    FormatText(text, sizeof text, "run %s: it is not executable", program);
    ShowCannot(text);
    WaitKeyTimed(400);
    return -1;
  }

  // The argument vector: the program, port, rate, then the name or the leading files of the
  // send list (as many as fit the line the program would have been given).
  std::vector<std::string> args;
  args.emplace_back(program);
  args.push_back(std::to_string(comPort.portNumber));
  args.push_back(std::to_string(comPort.lineRate));
  if (!(receiving && name[0] == '*')) {
    if (SendListHead == nullptr) {
      if (name[0] != 0) args.emplace_back(name);
    } else {
      size_t length = std::strlen(batch) + 1 + args[1].size() + 1 + args[2].size() + 1;
      for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) {
        const size_t add = std::strlen(e->path) + (e == SendListHead ? 0 : 1);
        if (length + add > size_t(kCommandLineLimit)) break;
        length += add;
        args.emplace_back(e->path);
      }
    }
  }
  const char* word = twoWay ? "BI" : action;
  char title[48];
  FormatText(title, sizeof title, "%s %s: ", protocol, word);

  // Directories and the files handed over.
  char startTime[12];
  CopyBounded(startTime, TimeString(), sizeof startTime);
  const std::string before = CurrentDirectory();
  std::string upload = before, download = before;
  if (twoWay) {
    if (Settings.uploadPath[0] != 0) upload = DosHostPath(Settings.uploadPath);
    if (Settings.downloadPath[0] != 0) download = DosHostPath(Settings.downloadPath);
    if (!ChangeDirectory(download.c_str())) {
      ShowCannotAccess(download.c_str());
      return -1;
    }
    download = CurrentDirectory();
  }
  std::string work;
  if (receiving || twoWay) {
    work = Join(download, kWorkName);
    // A work directory left by an earlier transfer may still hold its files: they are never
    // taken for this transfer's, nor thrown away.
    const int attributes = DosGetAttributes(work.c_str());
    if (attributes >= 0 && (attributes & kAttrDirectory) && DosRemoveDirectory(work.c_str()) != 0) {
      XferPrint("\r\n ERROR: %s holds files of an earlier transfer; move them out first.\r\n",
                work.c_str());
      WaitKeyTimed(400);
      ChangeDirectory(before.c_str());
      return -1;
    }
    if (DosMakeDirectory(work.c_str()) != 0 || !ChangeDirectory(work.c_str()) ||
        CurrentDirectory() != work) {
      ReportFileError("create", work.c_str());
      DosRemoveDirectory(work.c_str());
      ChangeDirectory(before.c_str());
      return -1;
    }
    if (twoWay) {
      char text[3 * kHostPathMax];
      FormatText(text, sizeof text, "TERM\r\n%s\r\n%s\\%s\r\n", upload.c_str(), download.c_str(),
                 kWorkName);
      if (!WriteTextFile(kTwoWayFile, text)) {
        ChangeDirectory(download.c_str());
        DosRemoveDirectory(work.c_str());
        ChangeDirectory(before.c_str());
        return -1;
      }
    }
  }
  char listPath[kHostPathMax];
  ProgramFile(listPath, sizeof listPath, kXmitList);
  if (!receiving || twoWay) {
    std::string text;
    for (SendListEntry* e = SendListHead; e != nullptr; e = e->next)
      text += std::string(e->path) + "\r\n";
    if (!WriteTextFile(listPath, text)) {
      if (!work.empty()) {
        DosDelete(kTwoWayFile);
        ChangeDirectory(download.c_str());
        DosRemoveDirectory(work.c_str());
      }
      ChangeDirectory(before.c_str());
      return -1;
    }
  }

  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  static ExternalTransfer done;
  done = ExternalTransfer{};
  CopyBounded(done.action, action, sizeof done.action);
  done.twoWay = twoWay;
  CopyBounded(done.title, title, sizeof done.title);
  CopyBounded(done.startTime, startTime, sizeof done.startTime);
  CopyBounded(done.work, work.c_str(), sizeof done.work);
  CopyBounded(done.download, download.c_str(), sizeof done.download);
  CopyBounded(done.before, before.c_str(), sizeof done.before);
  CopyBounded(done.pattern, name, sizeof done.pattern);
  int status = -1;
  bool endedByUser = false;
  if (rec.overlay == 'Y' && OverlayOff == 0 && transferHooks.runDoor != nullptr &&
      OverlayWordsFit(argv)) {
    // The door runner takes the program's place; what it leaves is collected by the program
    // that starts after it, from the drop file. Back here only when it could not start.
    OverlayTransfer = done;
    status = transferHooks.runDoor(argv.data());
  } else {
    // The line goes to the program with what was sent before it, and what was received and
    // not read yet.
    ComDrainTx();
    std::vector<uint8_t> pending = TakePending();
    std::string kxpath =
        std::string("KXPATH=") + (ProgramDirectory[0] != 0 ? ProgramDirectory : ".");
    std::string listEnv = std::string("KX_XMIT_LIST=") + DosHostPath(listPath);
    const char* env[] = {kxpath.c_str(), listEnv.c_str(), nullptr};
    LineChildRun line;
    line.port = comPort.portNumber;
    line.pending = pending.data();
    line.pendingCount = pending.size();
    line.environment = env;
    const LineChildResult result = DosExecOnLine(program, argv.data(), line);
    status = result.status;
    endedByUser = result.endedByUser;
    if (status < 0 && !endedByUser) {
      char text[kHostPathMax + 16];
      FormatText(text, sizeof text, "run %s", program);
      ShowCannot(text);
    }
    if (endedByUser || status > 0) {
      // The far side is told the transfer is over, and the user why nothing more happens.
      CancelSequence();
      if (endedByUser)
        XferPrint("\r\n %s ended.\r\n", batch);
      else
        XferPrint("\r\n %s ended with status %d.\r\n", batch, status);
      WaitKeyTimed(300);
    }
  }
  done.status = endedByUser ? -2 : status;
  ExternalResults(done);
  ChangeDirectory(before.c_str());
  return 0;
}

int64_t TransferRate(int64_t bytes, int64_t seconds) {
  return seconds > 0 ? bytes / seconds : 0;
}

void ExternalResults(const ExternalTransfer& t) {
  ElapsedString(t.startTime);
  const int64_t seconds = ElapsedSeconds;
  const bool receiving = std::strcmp(t.action, "RX") == 0;
  const bool twoWay = t.twoWay;
  const std::string work = t.work;
  const char* title = t.title;
  const char* pattern = t.pattern;
  const int status = t.status;
  std::vector<ReceivedFile> files;
  std::vector<ReceivedFile> sent;
  if (twoWay || receiving) {
    // The files are collected only from inside the work directory.
    if (work.empty() || !ChangeDirectory(work.c_str()) || CurrentDirectory() != work) {
      XferPrint("\r\n ERROR: not in %s; received files are left where they are.\r\n", work.c_str());
      SendListEmpty();
      return;
    }
    if (twoWay) {
      FILE* f = OpenTextRetry(kTwoWayFile);
      char line[256] = {};
      if (f != nullptr) {
        if (std::fgets(line, sizeof line, f) == nullptr) line[0] = 0;
        std::fclose(f);
        DosDelete(kTwoWayFile);
        line[std::strcspn(line, "\r\n")] = 0;
        if (std::strlen(line) > 2) ExternalLog(line + 2, title);
      }
    }
    files = FilesInWorkDirectory();
  } else {
    // A send: the files of the list, or of KX_XMIT.LST when the list is gone (an overlay
    // run), or of the patterns as typed.
    if (SendListHead == nullptr) {
      char listPath[kHostPathMax];
      ProgramFile(listPath, sizeof listPath, kXmitList);
      if (FILE* f = OpenTextRetry(listPath)) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
          line[std::strcspn(line, "\r\n")] = 0;
          if (line[0] == 0) continue;
          auto* e = new SendListEntry;
          CopyBounded(e->path, line, sizeof e->path);
          const int h = DosOpen(line, kDosRead);
          e->size = h >= 0 ? int32_t(DosFileSize(h)) : 0;
          if (h >= 0) DosClose(h);
          e->tagged = 1;
          e->previous = nullptr;
          e->next = SendListHead;
          if (SendListHead != nullptr) SendListHead->previous = e;
          SendListHead = e;
        }
        std::fclose(f);
        // Put back in file order.
        SendListEntry* reversed = nullptr;
        while (SendListHead != nullptr) {
          SendListEntry* e = SendListHead;
          SendListHead = e->next;
          e->next = reversed;
          e->previous = nullptr;
          if (reversed != nullptr) reversed->previous = e;
          reversed = e;
        }
        SendListHead = reversed;
      }
      if (SendListHead == nullptr && pattern != nullptr && pattern[0] != 0) {
        int64_t total = 0;
        BuildSendList(pattern, &total);
      }
    }
    // What was sent is the list, when the program says it did its work.
    if (status == 0) {
      for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) {
        ReceivedFile f;
        f.name = BaseName(e->path);
        f.size = e->size;
        sent.push_back(f);
      }
    }
  }
  std::vector<ReceivedFile>& list = receiving || twoWay ? files : sent;
  int64_t bytes = 0;
  for (const ReceivedFile& f : list) bytes += f.size;
  const int64_t cps = TransferRate(bytes, seconds);
  if (!twoWay && !list.empty()) XferPrint("\r\n\n%s%ld cps.\r\n", title, long(cps));
  if (receiving || twoWay) {
    const std::string download =
        t.download[0] != 0 ? std::string(t.download) : work.substr(0, work.find_last_of('/'));
    for (ReceivedFile& f : files) MoveReceived(work, download, &f);
    MoveDirectories(work, download);
    if (!twoWay && !files.empty()) {
      char line[200];
      FormatText(line, sizeof line, "  %s%d FILES  %ld BYTES  %s TIME  %ld CPS", title,
                 int(files.size()), long(bytes), ElapsedText().c_str(), long(cps));
      LogWrite(line);
    }
    for (const ReceivedFile& f : files) {
      if (!twoWay) {
        char line[320];
        FormatText(line, sizeof line, "    %-12s%9ld%s", f.name.c_str(), long(f.size),
                   f.duplicate ? "  DUP" : "");
        LogWrite(line);
      }
      if (transferHooks.countBytes != nullptr) transferHooks.countBytes(false, int32_t(f.size));
    }
    ChangeDirectory(download.c_str());
    DosRemoveDirectory(work.c_str());
  } else if (!sent.empty()) {
    char line[200];
    FormatText(line, sizeof line, "  %s%d FILES  %ld BYTES  %s TIME  %ld CPS", title,
               int(sent.size()), long(bytes), ElapsedText().c_str(), long(cps));
    LogWrite(line);
    for (const ReceivedFile& f : sent) {
      char text[320];
      FormatText(text, sizeof text, "    %-12s%9ld", f.name.c_str(), long(f.size));
      LogWrite(text);
      if (transferHooks.countBytes != nullptr) transferHooks.countBytes(true, int32_t(f.size));
    }
  }
  SendListEmpty();
  Alarm(0);
}
