// The transfer commands: XMIT and RECV with the default protocol settings, the protocol
// commands (WXMODEM ... MEGALINK) with a direction, and the lines whose command word names an
// external protocol. Sends take their files from the upload directory, receives go to the
// download directory; the current directory is the old one again afterwards. The fail flag
// is 1 whenever nothing was transferred: no file matched, the transfer failed or was ended,
// or the protocol program could not run.
#include <cstring>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/dos.h"
#include "script/links.h"
#include "script/script.h"
#include "serial/uart.h"
#include "transfer/framing.h"
#include "transfer/frontend.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"

namespace {

const char* T(int i) {
  return scriptState.tokens[i];
}

// The protocol a command word selects, after the settings were reset to their defaults.
// batchReceive: the receive takes its file names from the sender.
void Preset(const char* word, bool receiving, bool* batchReceive) {
  *batchReceive = false;
  if (ScriptWordIs(word, "WXMODEM")) {
    ModeWxmodem();
  } else if (ScriptWordIs(word, "YMODEM")) {
    TransferMode.oneK = true;
  } else if (ScriptWordIs(word, "TELINK")) {
    TransferMode.batch = !receiving;
    *batchReceive = true;
  } else if (ScriptWordIs(word, "1KTELINK")) {
    TransferMode.batch = !receiving;
    TransferMode.oneK = true;
    *batchReceive = true;
  } else if (ScriptWordIs(word, "BATCH-YMDM")) {
    ModeYmodemBatch();
    *batchReceive = true;
  } else if (ScriptWordIs(word, "YMODEM-G")) {
    ModeYmodemG();
    *batchReceive = true;
  } else if (ScriptWordIs(word, "SEALINK")) {
    ModeSeaLink();
    *batchReceive = true;
  } else if (ScriptWordIs(word, "MEGALINK")) {
    ModeMegaLink();
    *batchReceive = true;
  }
}

// Enters the directory of a transfer, remembering the current one; false (reported) when it
// cannot be entered.
bool EnterDirectory(const char* directory, char* before, size_t size) {
  DosGetCurrentDirectory(before, size);
  if (ChangeDirectory(directory)) return true;
  ShowCannotAccess(directory);
  return false;
}

bool Send(const char* names) {
  char files[kTokenSize];
  CopyBounded(files, names);
  UpperText(files);
  char before[kHostPathMax];
  if (!EnterDirectory(Settings.uploadPath, before, sizeof before)) return false;
  WinOpen(5, 1, 76, 16, "Transmit");
  ConPrintf(" Transmiting: %s", files);
  SendListEmpty();
  int64_t total = 0;
  bool sent = false;
  if (BuildSendList(files, &total) == 0) {
    ConPuts("\r\n No matching files found!");
  } else {
    SendListClear();
    for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) SendListAdd(e->path);
    SendFiles();
    SendListClear();
    sent = sender.result == 0;
  }
  SendListEmpty();
  WinClose();
  ChangeDirectory(before);
  return sent;
}

bool Receive(const char* given, bool batch) {
  char name[kTransferNameMax + 1];
  CopyBounded(name, given);
  char before[kHostPathMax];
  if (!EnterDirectory(Settings.downloadPath, before, sizeof before)) return false;
  WinOpen(5, 1, 76, 16, "Receive");
  ConPrintf(" Receiving: %s", name);
  if (batch) ModeBatchAnyName(name, sizeof name);
  bool received = false;
  if (name[0] != 0) {
    ReceiveFiles(name);
    received = receiver.result == 0;
  }
  WinClose();
  ChangeDirectory(before);
  return received;
}

}  // namespace

int ScriptTransfer(ScriptRun*) {
  const char* word = T(0);
  const bool simple = ScriptWordIs(word, "XMIT") || ScriptWordIs(word, "RECV");
  const bool receiving = simple ? ScriptWordIs(word, "RECV") : ScriptWordIs(T(1), "RECV");
  const char* file = simple ? T(1) : T(2);
  ModeReset();
  scriptState.transferRxHead = comPort.rxHead;
  bool batch = false;
  Preset(word, receiving, &batch);
  const bool done = receiving ? Receive(file, batch) : Send(file);
  scriptState.fail = done ? 0 : 1;
  return 0;
}

void ScriptExternalProtocol(ScriptRun*, int protocol) {
  const ExternalProtocol& p = Settings.externalProtocols[protocol];
  const bool receiving = ScriptWordIs(T(1), "RECV");
  char name[kTransferNameMax + 1];
  CopyBounded(name, receiving && p.batchXfer == 'Y' ? "*.*" : T(2));
  char before[kHostPathMax];
  if (!EnterDirectory(receiving ? Settings.downloadPath : Settings.uploadPath, before,
                      sizeof before)) {
    scriptState.fail = 1;
    return;
  }
  const int result =
      RunExternal(receiving ? "RX" : "TX", name, SlotLetter(kFirstExternalSlot + protocol));
  ChangeDirectory(before);
  scriptState.fail = result == 0 ? 0 : 1;
}
