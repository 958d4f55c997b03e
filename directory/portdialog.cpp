// The "Change Parameters" dialog.
#include "directory/portdialog.h"

#include <cstring>

#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/uart.h"

namespace {

// Shows the line settings in a window, asks for new ones in turn and reopens the port. Ask fetches
// each answer, Digits and Upper help turn it into a value, and the line settings go straight into
// the shared comPort, so those typed before an Esc still count. A letter's place in kParityLetters
// is its lineParity value, E being 1, for display and input alike.
constexpr const char* kParityLetters = "NEOM";

// One prompt with a fresh answer of up to maxLen characters; false when left with Esc.
bool Ask(const char* prompt, char* answer, int maxLen) {
  ConPuts(prompt);
  return !InputEmpty(answer, maxLen, 0);
}

int32_t Digits(const char* text) {
  int32_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    n = int32_t(uint32_t(n) * 10u + uint32_t(*text - '0'));
  return n;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

}  // namespace

void ChangeParameters() {
  WinOpen(12, 6, 69, 18, "Change Parameters");
  int parity = (comPort.lineParity <= 3) ? comPort.lineParity : 0;
  ConPrintf("\r\n   Current Setting: COM%d %ld %c %d %d", Settings.comPort, long(comPort.lineRate),
            kParityLetters[parity], comPort.lineDataBits, comPort.lineStopBits);
  ConPuts("\r\n\n      Enter New Parameters.\r\n      ");
  for (int i = 0; i < 21; ++i) ConPutc(196);
  ConPuts("\r\n   COM Port Number: ");

  int port = Settings.comPort;
  char answer[8];
  // Each answer is taken as it is typed; an empty one keeps the value and Esc skips the rest.
  do {
    if (!Ask("1, 2, 3 or 4              : ", answer, 1)) break;
    if (answer[0] >= '1' && answer[0] <= '4') port = answer[0] - '0';

    if (!Ask("\r\n   Baud: 300,1200,2400,4800,9600,19k,38k,115k : ", answer, 6)) break;
    if (answer[0] != '\0') ComStoreLineRate(BaudClamp(BaudNormalise(uint32_t(Digits(answer)))));

    if (!Ask("\r\n   Parity:    N)one, E)ven, O)dd, M)ark       : ", answer, 1)) break;
    if (answer[0] != '\0') {
      const char* at = std::strchr(kParityLetters, Upper(answer[0]));
      ComStoreParity(int(at ? at - kParityLetters : Settings.parity));
    }

    if (!Ask("\r\n   Data Bits: 7 or 8                          : ", answer, 1)) break;
    if (answer[0] != '\0')
      ComStoreDataBits((answer[0] == '7' || answer[0] == '8') ? answer[0] - '0'
                                                              : Settings.dataBits);

    if (!Ask("\r\n   Stop Bits: 1 or 2                          : ", answer, 1)) break;
    if (answer[0] != '\0')
      ComStoreStopBits((answer[0] == '1' || answer[0] == '2') ? answer[0] - '0'
                                                              : Settings.stopBits);
  } while (false);

  ComClose();
  Settings.comPort = int16_t(port);
  ComOpen();
  WinClose();
}
