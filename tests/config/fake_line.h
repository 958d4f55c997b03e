// A line back end for the config tests: records what the UART sends, carrier and CTS up.
#pragma once
#include <cstdint>
#include <string>

#include "platform/uart_model.h"

class ConfigTestLine : public LineBackEnd {
 public:
  size_t Write(const uint8_t* data, size_t count) override {
    sent.append(reinterpret_cast<const char*>(data), count);
    return count;
  }
  size_t Available() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  uint8_t ModemLines() override { return kLineCts | kLineDsr | kLineDcd; }
  void SetControl(bool, bool) override {}
  void SetFormat(const LineFormat& f) override { format = f; }
  std::string Describe() override { return "recording line"; }
  void Service() override {}

  std::string sent;
  LineFormat format;
};
