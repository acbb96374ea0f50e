#include "api/support/local_api_service.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.hpp"

namespace vanectl::testing_support {

namespace {

const std::string kSourceDir = VANECTL_SOURCE_DIR;

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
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
  process_ = std::make_unique<ChildService>(std::move(args), dir_ / "state/port", dir_ / "service.log");
  port_ = std::atoi(process_->ReadyText().c_str());
}

LocalApiService::~LocalApiService() = default;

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
