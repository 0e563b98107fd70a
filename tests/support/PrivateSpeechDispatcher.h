// A speech-dispatcher of the test's own: its own socket, configuration and logs in a temporary
// folder, never the user's. Its one output module is "generic", whose command appends every text
// it is asked to say to a file (said.txt, a line for each sentence) and then takes
// `speakSeconds` as if it spoke, playing to ALSA's null device. Stopped and removed when the
// object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zem::test {

class PrivateSpeechDispatcher {
 public:
  // The daemon's program, empty when it is not installed.
  static std::filesystem::path Binary() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      std::filesystem::path candidate = std::filesystem::path(dir) / "speech-dispatcher";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
  }

  explicit PrivateSpeechDispatcher(double speakSeconds = 0.2) {
    std::string dir = (std::filesystem::temp_directory_path() / "zem-speechd-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    folder_ = dir;
    const std::filesystem::path conf = folder_ / "conf";
    std::filesystem::create_directories(conf / "modules");
    std::filesystem::create_directories(folder_ / "log");
    std::ofstream(conf / "speechd.conf")
        << "LogLevel 2\nLogDir \"" << (folder_ / "log").string() << "\"\n"
        << "AddModule \"generic\" \"sd_generic\" \"generic.conf\"\nDefaultModule generic\n"
        << "DefaultLanguage \"en\"\nAudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n";
    std::ofstream(conf / "modules" / "generic.conf")
        << "GenericExecuteSynth \"echo \\'$DATA\\' >> " << Said().string() << "; sleep "
        << speakSeconds << "\"\nGenericCmdDependency \"sleep\"\n"
        << "AddVoice \"en\" \"FEMALE1\" \"test\"\n";
  }

  ~PrivateSpeechDispatcher() {
    Stop();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  PrivateSpeechDispatcher(const PrivateSpeechDispatcher&) = delete;
  PrivateSpeechDispatcher& operator=(const PrivateSpeechDispatcher&) = delete;

  // Starts the daemon and waits (at most 10 s) for its socket; false when it did not come up.
  bool Start() {
    const std::filesystem::path binary = Binary();
    if (binary.empty() || folder_.empty()) return false;
    const std::string socket = Socket().string(), conf = (folder_ / "conf").string(),
                      pid = (folder_ / "pid").string(), log = (folder_ / "log").string();
    std::vector<std::string> args = {binary.string(), "-s", "-t", "0", "-c", "unix_socket",
                                     "-S", socket, "-C", conf, "-P", pid, "-L", log};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      pid_ = 0;
      return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      if (std::filesystem::exists(Socket(), ec)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Ends the daemon (SIGTERM, then SIGKILL after 5 s) and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
  }

  std::filesystem::path Socket() const { return folder_ / "socket"; }
  std::filesystem::path Said() const { return folder_ / "said.txt"; }

  // What the output module was asked to say so far, one text a line.
  std::string SaidText() const {
    std::ifstream in(Said());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Waits (at most timeout) until the module was asked to say text; whether it was. The daemon
  // hands a text of several sentences to the module a sentence at a time; they are joined here.
  bool WaitUntilSaid(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
      std::string said = SaidText();
      std::erase(said, '\n');
      if (said.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
};

}  // namespace zem::test
