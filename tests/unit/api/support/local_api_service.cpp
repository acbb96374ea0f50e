#include "api/support/local_api_service.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.hpp"

namespace vanectl::testing_support {

namespace {

std::string ServiceDirectory() {
  const char* dir = std::getenv("VANECTL_API_SERVICE_DIR");
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error(
        "VANECTL_API_SERVICE_DIR is not set: run these tests through ctest, or start the service with "
        "tests/support/api_service_fixture.py start DIR and set VANECTL_API_SERVICE_DIR=DIR");
  }
  return dir;
}

// Held until the program ends; see Shared().
void LockTheRun(const std::string& dir) {
  static UniqueFd lock = [&dir] {
    const std::string path = dir + "/lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) throw std::runtime_error(SystemError("open " + path, errno).Text());
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error(SystemError("lock " + path, errno).Text());
    }
    return fd;
  }();
}

}  // namespace

LocalApiService::LocalApiService(std::string dir) : dir_(std::move(dir)) {
  const std::string portText = ReadFile(dir_ + "/port");
  const auto read = std::from_chars(portText.data(), portText.data() + portText.size(), port_);
  if (read.ec != std::errc() || port_ <= 0) {
    throw std::runtime_error("no service runs in " + dir_ + " (its port file is missing)");
  }
}

LocalApiService& LocalApiService::Shared() {
  static LocalApiService service = [] {
    const std::string dir = ServiceDirectory();
    LockTheRun(dir);
    return LocalApiService(dir);
  }();
  return service;
}

LocalApiService& LocalApiService::SelfSigned() {
  static LocalApiService service = [] {
    const std::string dir = ServiceDirectory();
    LockTheRun(dir);
    return LocalApiService(dir + "/self-signed");
  }();
  return service;
}

std::string LocalApiService::Url(const std::string& host) { return "https://" + host; }

std::vector<std::string> LocalApiService::ConnectTo() const { return {"::127.0.0.1:" + std::to_string(port_)}; }

void LocalApiService::Script(const Json& script) {
  // A stamp no earlier writer used makes even an unchanged script start
  // over, whichever test program wrote the last one.
  Json stamped = script;
  stamped["_generation"] = std::to_string(::getpid()) + "-" + std::to_string(++generation_) + "-" +
                           std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  const std::string staged = dir_ + "/script.json.new";
  WriteFile(staged, stamped.dump());
  std::filesystem::rename(staged, dir_ + "/script.json");
}

void LocalApiService::Reset() {
  Script(Json::object());
  std::ofstream(dir_ + "/requests.jsonl", std::ios::trunc);
}

std::vector<Json> LocalApiService::Requests() const {
  std::vector<Json> requests;
  std::ifstream in(dir_ + "/requests.jsonl");
  for (std::string line; std::getline(in, line);) requests.push_back(Json::parse(line));
  return requests;
}

}  // namespace vanectl::testing_support
