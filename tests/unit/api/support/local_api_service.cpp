#include "api/support/local_api_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"

namespace vanectl::testing_support {

namespace {

const std::string kSourceDir = VANECTL_SOURCE_DIR;

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Waits for the service's port file; a service that exits early fails.
int WaitForPort(const std::string& portFile, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (int port = std::atoi(ReadFile(portFile).c_str()); port > 0) return port;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error("api_service.py exited early");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("api_service.py did not get ready");
}

}  // namespace

LocalApiService::LocalApiService(Certificate certificate, std::vector<std::string> extraArgs) {
  const std::string certs = dir_ / "certs";
  if (certificate == Certificate::SignedByTestCa) {
    Run(kSourceDir + "/tests/support/make-test-ca " + certs + " localhost 127.0.0.1 " + kDefaultHost + " " +
        kDiscoveredHost);
  } else {
    std::filesystem::create_directories(certs);
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + certs +
        "/server.key -out " + certs + "/server.crt -subj /CN=localhost -addext subjectAltName=DNS:localhost," +
        "IP:127.0.0.1,DNS:" + kDefaultHost + " 2>/dev/null");
  }
  caFile_ = certs + "/ca.crt";

  std::vector<std::string> args{"/usr/bin/python3", kSourceDir + "/tests/service/api_service.py",
                                "--host",           "127.0.0.1",
                                "--cert",           certs + "/server.crt",
                                "--key",            certs + "/server.key",
                                "--state-dir",      dir_ / "state",
                                "--script",         dir_ / "script.json"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log = dir_ / "service.log";

  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the tests
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  port_ = WaitForPort(dir_ / "state/port", pid_);
}

LocalApiService::~LocalApiService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

LocalApiService& LocalApiService::Shared() {
  static LocalApiService service;
  return service;
}

std::string LocalApiService::Url(const std::string& host) const { return "https://" + host; }

std::vector<std::string> LocalApiService::ConnectTo() const { return {"::127.0.0.1:" + std::to_string(port_)}; }

void LocalApiService::Script(const Json& script) {
  // A new generation makes even an unchanged script start over.
  Json stamped = script;
  stamped["_generation"] = ++generation_;
  const std::string staged = dir_ / "script.json.new";
  WriteFile(staged, stamped.dump());
  std::filesystem::rename(staged, dir_ / "script.json");
}

void LocalApiService::Reset() {
  Script(Json::object());
  std::ofstream(dir_ / "state/requests.jsonl", std::ios::trunc);
}

std::vector<Json> LocalApiService::Requests() const {
  std::vector<Json> requests;
  std::ifstream in(dir_ / "state/requests.jsonl");
  for (std::string line; std::getline(in, line);) requests.push_back(Json::parse(line));
  return requests;
}

}  // namespace vanectl::testing_support
