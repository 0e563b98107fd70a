// zem-board: the score board server of Zem Pinball Vantor.
#include "Accounts.h"
#include "BoardServer.h"
#include "ClientAddress.h"
#include "Store.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

// XDG_DATA_HOME wins, then HOME, then the current folder; a variable that is set but empty counts
// as unset. With HOME alone at /srv/z the result is /srv/z/.local/share/zem-board/board.sqlite.
std::string DefaultDatabase() {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) base = data;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".local/share";
  else base = ".";
  return (base / "zem-board" / "board.sqlite").string();
}

// Creates the folder of a SQLite file; PostgreSQL addresses are left alone.
void PrepareDatabase(const std::string& where) {
  // Has to match the prefixes OpenStore tests, or a connection string would be made into folders.
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) return;
  auto folder = std::filesystem::path(where).parent_path();
  // A bare file name has no parent, and create_directories fails on an empty path.
  if (!folder.empty()) std::filesystem::create_directories(folder);
}

// "ADDR:PORT", "[v6]:PORT" or a bare port (loopback then).
bool ParseListen(const std::string& text, std::string& host, int& port) {
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    // For [::1]:8080 the bracket closes at index 4, so host is the 3 characters ::1 and the port
    // text starts at index 6.
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  } else {
    host = "127.0.0.1";
    portText = text;
  }
  // At most five digits keeps stoi from overflowing: 99999 still converts and is then refused by
  // the range test. Port 0 passes and lets the system pick.
  if (host.empty() || portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(portText);
  return port <= 65535;
}

// Asks on a terminal, with echo off and a second time when confirm is set; piped input is read as
// one line with no prompt and no repeat. Throws when there is no line, the two differ or the
// password is empty, and main turns that into exit status 1.
std::string ReadPassword(bool confirm) {
  const bool tty = isatty(STDIN_FILENO);
  auto readLine = [&](const char* prompt) {
    std::string line;
    termios old{};
    if (tty) {
      std::cerr << prompt << std::flush;
      // The old settings are kept and put back right after the read, whether or not it got a line.
      // The prompt and the newline go to stderr, which leaves stdout to results.
      tcgetattr(STDIN_FILENO, &old);
      termios quiet = old;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
      tcsetattr(STDIN_FILENO, TCSANOW, &old);
      std::cerr << "\n";
    }
    if (!got) throw std::runtime_error("no password given");
    // getline drops the newline but leaves the carriage return of a line piped in with CRLF
    // endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  std::string password = readLine("Password: ");
  if (confirm && tty && readLine("Password again: ") != password) throw std::runtime_error("the passwords differ");
  if (password.empty()) throw std::runtime_error("the password is empty");
  return password;
}


} // namespace

// Reads the command line, then runs one of two commands on the chosen database: add-account stores
// a password hash and ends, serve runs until a signal stops it. The exit status is 2 for a value
// refused here after parsing, 1 for a failure while running and 0 for success; parse errors leave
// through CLI11_PARSE with that library's status.
int main(int argc, char** argv) {
  CLI::App app{"zem-board: the score board server of Zem Pinball Vantor.\n"
               "Players' games post their best scores to it; anyone opens a board's page at\n"
               "http://ADDR:PORT/board/<board code>.\n\n"
               "Start a board in two commands:\n"
               "  zem-board add-account QMTKrs        (asks for the account's password)\n"
               "  zem-board serve --listen 0.0.0.0:8080\n"};
  // Exactly one subcommand is taken, so whatever is not add-account further down is serve.
  app.require_subcommand(1);
  app.fallthrough();  // --database before or after the subcommand
  // Set before the option is added, as capture_default_str copies the value into the help text at
  // that point.
  std::string database = DefaultDatabase();
  app.add_option("--database", database,
                 "SQLite file, or a PostgreSQL connection string (postgresql://USER@HOST/DB)")
      ->capture_default_str();

  auto* add = app.add_subcommand("add-account",
                                 "Create an account the games log in with, or give it a new password.\n"
                                 "The password is read from standard input (asked for, twice, on a terminal);\n"
                                 "it is stored only as a yescrypt hash.");
  std::string account;
  add->add_option("NAME", account, "account name: letters, digits, \".\", \"_\", \"-\" (up to 64)")->required();

  auto* serve = app.add_subcommand("serve", "Serve the board until stopped (Ctrl+C, SIGTERM).\n"
                                            "POST /board/subscore.php, POST /board/ctc.php (HTTP Basic login),\n"
                                            "GET /board/<board code> (a page anyone may read).");
  std::string listen = "127.0.0.1:8080";
  zemboard::BoardOptions options;
  serve->add_option("--listen", listen, "ADDR:PORT, [IPv6]:PORT; port 0 picks a free one")->capture_default_str();
  serve->add_option("--public-url", options.publicUrl,
                    "start of the page addresses handed to players, e.g. https://board.example.org\n"
                    "(required behind a proxy; default: http:// or https:// and the request's Host)");
  serve->add_option("--tls-cert", options.tlsCert, "serve HTTPS with this PEM certificate chain (read again on SIGHUP)");
  serve->add_option("--tls-key", options.tlsKey, "the PEM private key of --tls-cert (read again on SIGHUP)");
  serve->add_option("--connections-per-address", options.connectionsPerAddress,
                    "open connections allowed from one client address; 0: no limit")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  serve->add_option("--posts-per-minute", options.postsPerMinute, "posts allowed per client address; 0: no limit")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  serve->add_option("--threads", options.threads, "requests handled at once")
      ->capture_default_str()->check(CLI::Range(1, 1024));
  serve->add_option("--pages-per-minute", options.pagesPerMinute, "page views allowed per client address; 0: no limit")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  serve->add_option("--trusted-proxy", options.trustedProxies,
                    "ADDR or ADDR/BITS of a proxy in front of the board (repeatable): requests from it are\n"
                    "counted under the client its X-Forwarded-For names")
      ->check([](const std::string& text) {
        // CLI11 takes an empty string as valid and any other as the error to show.
        return zemboard::ParseNetwork(text) ? std::string() : "not an address or ADDR/BITS: " + text;
      });
  serve->add_option("--password-checks", options.logins.checksAtOnce, "password checks run at once (16 MiB each)")
      ->capture_default_str()->check(CLI::Range(1, 64));
  serve->add_option("--failed-logins-per-address", options.logins.failuresPerAddress,
                    "failed logins allowed per client address a minute; 0: no limit")
      ->capture_default_str()->check(CLI::Range(0, 100000));
  serve->add_option("--failed-logins-per-minute", options.logins.failuresPerMinute,
                    "failed logins the whole board checks a minute; past it, addresses that failed\n"
                    "within the minute get 429 without a check; 0: no limit")
      ->capture_default_str()->check(CLI::Range(0, 1000000));

  CLI11_PARSE(app, argc, argv);

  try {
    PrepareDatabase(database);
    if (add->parsed()) {
      if (!zemboard::IsAccountName(account)) {
        std::cerr << "zem-board: an account name is 1 to 64 letters, digits, \".\", \"_\" or \"-\"\n";
        return 2;
      }
      std::string password = ReadPassword(true);
      if (!zemboard::IsPasswordText(password)) {
        std::cerr << "zem-board: a password holds no control characters and at most 1024 bytes\n";
        return 2;
      }
      auto store = zemboard::OpenStore(database, 1);
      store->SetAccount(account, zemboard::HashPassword(password));
      std::fill(password.begin(), password.end(), '\0');
      std::cout << "account " << account << " is ready\n";
      return 0;
    }

    if (!options.publicUrl.empty() && !zemboard::IsPublicUrl(options.publicUrl)) {
      std::cerr << "zem-board: --public-url wants http://HOST[:PORT][/PATH] or https://…, e.g. "
                   "https://board.example.org\n";
      return 2;
    }
    // True when just one of the two is given; both or neither passes.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
      std::cerr << "zem-board: --tls-cert and --tls-key go together\n";
      return 2;
    }
    // Every connection is a file descriptor: as many as this machine allows.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      // A process may raise its soft limit to the hard one without privileges. A failure is
      // ignored, and the server runs with the limit it had.
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    std::string host;
    int port = 0;
    if (!ParseListen(listen, host, port)) {
      std::cerr << "zem-board: --listen wants ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080\n";
      return 2;
    }
    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server cleanly (SIGHUP
    // reads the TLS files again); they
    // are blocked before any other thread (the database's writer, the request threads) starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Writing to a connection the client has closed then gives an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // The watcher's sigwait relies on this mask: left unblocked, each of these signals would end
    // the process by default.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    auto store = zemboard::OpenStore(database, options.threads);
    zemboard::BoardServer server(*store, options);
    // The port really bound, which differs from the one asked for when that is 0; negative on
    // failure.
    int bound = server.Bind(host, port);
    if (bound < 0) {
      std::cerr << "zem-board: cannot listen on " << listen << "\n";
      return 1;
    }

    // SIGHUP reloads the certificate and waits again; SIGINT or SIGTERM leaves the loop and calls
    // Stop, which ends Run below. The signal set is copied into the thread, while the server is
    // used by reference.
    std::thread watcher([&server, stopSignals] {
      for (;;) {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != SIGHUP) break;
        if (server.ReloadTls()) std::cout << "zem-board: TLS certificate read again" << std::endl;
      }
      server.Stop();
    });
    // Joining would hang if Run returned without a signal, since the thread would still sit in
    // sigwait.
    watcher.detach();

    // An IPv6 address lost its brackets in ParseListen and gets them back: ::1 is shown as
    // [::1]:8080.
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "zem-board: listening on " << shown << ":" << bound << std::endl;
    bool ok = server.Run();
    std::cout << "zem-board: stopped" << std::endl;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "zem-board: " << e.what() << "\n";
    return 1;
  }
}
