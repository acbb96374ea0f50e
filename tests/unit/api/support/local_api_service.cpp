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
#include <thread>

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

const char* FileNameOf(LocalApiService::Certificate certificate) {
  using enum LocalApiService::Certificate;
  switch (certificate) {
    case Issued: break;
    case Renewed: return "renewed";
    case Expired: return "expired";
    case ForeignCa: return "foreign-ca";
    case SelfSigned: return "self-signed";
  }
  return "";
}

// The script's "tls" entry (see tests/service/api_service.py).
Json TlsEntry(const std::string& dir, const LocalApiService::Tls& tls) {
  Json entry = {{"ticket_keys", tls.ticketKeys}};
  if (tls.certificate != LocalApiService::Certificate::Issued) {
    const std::string prefix = dir + "/certificates/" + FileNameOf(tls.certificate);
    entry["cert"] = prefix + ".crt";
    entry["key"] = prefix + ".key";
  }
  if (tls.upToTls12) entry["maximum_version"] = "TLSv1_2";
  return entry;
}

std::vector<Json> ReadJsonLines(const std::string& path) {
  std::vector<Json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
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

std::string LocalApiService::Url(const std::string& host) { return "https://" + host; }

std::vector<std::string> LocalApiService::ConnectTo() const { return {"::127.0.0.1:" + std::to_string(port_)}; }

void LocalApiService::Script(const Json& script) {
  script_ = script;
  // A stamp no earlier writer used makes even an unchanged script start
  // over, whichever test program wrote the last one.
  Json stamped = script;
  if (tls_ != Tls{}) stamped["tls"] = TlsEntry(dir_, tls_);
  if (connectionEnd_ != ConnectionEnd::Kept) {
    stamped["close_after_answer"] = connectionEnd_ == ConnectionEnd::Announced ? "announced" : "silent";
  }
  stamped["_generation"] = std::to_string(::getpid()) + "-" + std::to_string(++generation_) + "-" +
                           std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  const std::string staged = dir_ + "/script.json.new";
  WriteFile(staged, stamped.dump());
  std::filesystem::rename(staged, dir_ + "/script.json");
}

void LocalApiService::Present(const Tls& tls) {
  tls_ = tls;
  Script(script_);
}

void LocalApiService::EndConnections(ConnectionEnd end) {
  connectionEnd_ = end;
  Script(script_);
}

void LocalApiService::Reset() {
  tls_ = {};
  connectionEnd_ = ConnectionEnd::Kept;
  Script(Json::object());
  for (const char* log : {"/requests.jsonl", "/handshakes.jsonl"}) {
    const std::ofstream emptied(dir_ + log, std::ios::trunc);
  }
}

std::vector<Json> LocalApiService::Requests() const { return ReadJsonLines(dir_ + "/requests.jsonl"); }

std::vector<LocalApiService::Handshake> LocalApiService::Handshakes(std::size_t count) const {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::vector<Json> lines = ReadJsonLines(dir_ + "/handshakes.jsonl");
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    lines = ReadJsonLines(dir_ + "/handshakes.jsonl");
  }
  std::vector<Handshake> handshakes;
  handshakes.reserve(lines.size());
  for (const Json& line : lines) {
    handshakes.push_back({.serverName = line["server_name"].is_string() ? line["server_name"].get<std::string>() : "",
                          .resumed = line["resumed"].get<bool>()});
  }
  return handshakes;
}

}  // namespace vanectl::testing_support
