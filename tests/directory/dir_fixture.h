// Shared fixture of the directory tests: the config fixture's PC (fake clock, headless screen,
// temporary program directory) with the directory path in the temporary directory, the
// directory and log state reset, and helpers that build directory files byte by byte.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "tests/config/config_fixture.h"
#include "tests/directory/fake_modem.h"

class DirTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    QuietWindows();
    DirectoryReset();
    LogReset();
    CaptureReset();
    CopyBounded(Settings.directoryPath, TempDir().c_str());
    CopyBounded(Settings.logPath, TempDir().c_str());
  }
  void TearDown() override {
    DirCloseFile();
    DirectoryReset();
    LogReset();
    ConfigTest::TearDown();
  }
  // The plain-header file image with the given entries after it.
  static std::string HeaderBytes() {
    uint8_t header[kDirHeaderSize];
    DirHeaderBuild(header);
    DirHeaderScramble(header);
    return std::string(reinterpret_cast<const char*>(header), kDirHeaderSize);
  }
  static std::string EntryBytes(const DirEntry& e) {
    uint8_t raw[kDirEntrySize];
    DirEncodeEntry(e, raw);
    return std::string(reinterpret_cast<const char*>(raw), kDirEntrySize);
  }
  // An entry in use with the name and number given.
  static DirEntry Entry(const char* name, const char* phone = "5551212") {
    DirEntry e = DirNewEntry();
    CopyBounded(e.name, name);
    CopyBounded(e.phone, phone);
    return e;
  }
  // Writes KX.DIR with entries named by the texts ("" makes a free slot).
  std::string WriteDirectory(const std::vector<DirEntry>& entries, const char* name = "KX") {
    std::string image = HeaderBytes();
    for (const DirEntry& e : entries) image += EntryBytes(e);
    return WriteTempFile(std::string(name) + ".DIR", image);
  }
  static DirEntry FreeEntry(const char* name) {
    DirEntry e = Entry(name);
    e.status = 1;
    return e;
  }
  std::string DirPath(const char* name = "KX") const {
    return TempPath(std::string(name) + ".DIR");
  }
  // Entry n of the file on disk, decoded.
  DirEntry DiskEntry(int n, const char* name = "KX") const {
    std::string bytes = ReadFile(DirPath(name));
    DirEntry e;
    size_t at = DirEntryOffset(n);
    if (bytes.size() >= at + kDirEntrySize)
      DirDecodeEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &e);
    return e;
  }
  int DiskSlots(const char* name = "KX") const {
    const size_t size = ReadFile(DirPath(name)).size();
    return size > kDirHeaderSize ? int((size - kDirHeaderSize) / kDirEntrySize) : 0;
  }
};

// The directory fixture with COM1 on the fake modem, opened, and the session log kept.

class DialTest : public DirTest {
 protected:
  void SetUp() override {
    DirTest::SetUp();
    Quiet = 1;
    CopyBounded(Settings.keepLog, "TRUE");
    PcUartAttach(1, &modem, false);
    Settings.comPort = 1;
    comPort.lineRate = 2400;
    ComOpen();
  }
  void TearDown() override {
    ComClose();
    PcUartReset();
    DirTest::TearDown();
  }
  std::string Log() const { return ReadFile(TempPath("KX.LOG")); }
  FakeModem modem;
};
