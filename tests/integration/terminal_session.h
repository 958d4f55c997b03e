// A kx program running in its own tmux server, in an 80 x 25 pane, for end-to-end tests:
// start it with a fresh program directory, send keys, read the pane, read the key trace.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kxe2e {

inline std::string Run(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

inline std::string KxBinary() {
  return std::string(KX_BINARY_DIR) + "/kx";
}

inline bool HaveKx() {
  return std::filesystem::exists(KxBinary());
}

// Host settings that give COM1 the virtual modem.
inline const std::vector<std::string> kModem = {"COM1=modem"};

class KxSession {
 public:
  // Makes the program directory; nothing runs yet.
  KxSession() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxe2e-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) != nullptr) dir_ = buf.data();
    // The directory name is unique, so is the tmux server named after it.
    socket_ = std::filesystem::path(dir_).filename().string();
  }
  ~KxSession() {
    Tmux("kill-server");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  KxSession(const KxSession&) = delete;
  KxSession& operator=(const KxSession&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string TracePath() const { return dir_ + "/keytrace.txt"; }

  // Writes a file into the program directory.
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // Starts kx in the pane; host settings as KEY=value (given as KX_KEY). By default COM1 has
  // no line; kModem gives it the built-in virtual modem, which needs no network until it
  // dials.
  bool Start(const std::vector<std::string>& hostSettings = {"COM1=none"},
             const std::string& args = "") {
    std::string env = " -e KXPATH=" + dir_ + " -e KX_KEYTRACE=" + TracePath() +
                      " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8";
    for (const std::string& s : hostSettings) env += " -e KX_" + s;
    // A small script runs kx and then stays, so the pane shows what kx left behind (the
    // restored terminal and its exit status).
    WriteFile("run.sh", "unset KX_SCREEN\n" + KxBinary() + " " + args +
                            "\necho kx-exit=$?\nexec sleep 120\n");
    return Tmux("-f /dev/null new-session -d -x 80 -y 25 -s kx" + env + " 'sh " + dir_ +
                "/run.sh'") == 0;
  }

  int Tmux(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string TmuxOut(const std::string& args) const {
    return Run("tmux -L " + socket_ + " " + args);
  }

  // tmux key names, each sent as one key.
  void Keys(const std::vector<std::string>& keys) const {
    for (const std::string& k : keys) Tmux("send-keys -t kx " + k);
  }
  // Literal text.
  void Type(const std::string& text) const { Tmux("send-keys -t kx -l '" + text + "'"); }

  std::string Screen() const { return TmuxOut("capture-pane -p -t kx"); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream in(Screen());
    std::string line;
    while (std::getline(in, line)) rows.push_back(line);
    while (rows.size() < 25) rows.emplace_back();
    return rows;
  }
  std::string Row(int row) const { return Rows()[static_cast<size_t>(row - 1)]; }
  std::string Format(const std::string& f) const {
    std::string s = TmuxOut("display-message -p -t kx '" + f + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // kx has ended, and its exit status: printed by the script Start runs, or, for a pane
  // started with kx itself and remain-on-exit, the pane's own status.
  bool PaneDead() const { return Format("#{pane_dead}") == "1"; }
  bool Ended() const { return PaneDead() || Screen().find("kx-exit=") != std::string::npos; }
  bool Dead() const { return Ended(); }
  int ExitStatus() const {
    if (PaneDead()) return std::atoi(Format("#{pane_dead_status}").c_str());
    const std::string s = Screen();
    const size_t at = s.find("kx-exit=");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 8);
  }

  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(TracePath());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  // Polls until the predicate holds or the time is up.
  static bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return done();
  }
  bool WaitScreen(const std::string& text, int ms = 10000) const {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; }, ms);
  }
  bool WaitGone(const std::string& text, int ms = 10000) const {
    return WaitFor([&] { return Screen().find(text) == std::string::npos; }, ms);
  }
  bool WaitTrace(size_t lines, int ms = 10000) const {
    return WaitFor([&] { return Trace().size() >= lines; }, ms);
  }

  // Starts kx and waits for the terminal screen: the sign-on cut short with a key, the
  // start-up actions run (the trace shows the injected key).
  bool StartToTerminal(const std::vector<std::string>& hostSettings = {"COM1=none"}) {
    if (!Start(hostSettings)) return false;
    if (!WaitScreen("Speed Index")) return false;
    Keys({"Space"});
    if (!WaitScreen("Alt-H=Help")) return false;
    if (!WaitTrace(1)) return false;
    // The first keyboard poll opens the dialing directory; Esc leaves it for the terminal.
    if (!WaitScreen("Phone Dir:")) return false;
    Keys({"Escape"});
    return WaitGone("Phone Dir:");
  }

 private:
  std::string dir_;
  std::string socket_;
};

}  // namespace kxe2e
