#include "host/resolver_setup.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/decimal.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "host/child_process.hpp"

namespace vanectl {

namespace {

namespace c = constants;

// The words of one line of busctl's text form; a string stands in double
// quotes, with C escapes that a domain name never needs.
std::vector<std::string> BusWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (IsSpace(line[at])) {
      ++at;
      continue;
    }
    std::string word;
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        word += line[at];
      }
      ++at;  // the closing quote
    } else {
      for (; at < line.size() && !IsSpace(line[at]); ++at) word += line[at];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Reads busctl's words one after another; any word that is not what the
// signature wants makes the whole answer unreadable.
class BusWordReader {
 public:
  explicit BusWordReader(std::vector<std::string> words) : words_(std::move(words)) {}

  std::optional<std::string> Word() {
    if (next_ >= words_.size()) return std::nullopt;
    return words_[next_++];
  }
  std::optional<std::int64_t> Number(std::int64_t max) {
    auto word = Word();
    if (!word) return std::nullopt;
    auto number = ParseDecimal(*word);
    if (!number || *number < 0 || *number > max) return std::nullopt;
    return *number;
  }
  bool AtEnd() const { return next_ == words_.size(); }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

// "a(iay)": the count, then each server as its address family, the
// address's length and its bytes.
std::optional<std::vector<std::string>> ReadServers(BusWordReader& words) {
  const auto count = words.Number(INT_MAX);
  if (!count) return std::nullopt;
  std::vector<std::string> servers;
  for (std::int64_t i = 0; i < *count; ++i) {
    const auto family = words.Number(INT_MAX);
    const auto length = words.Number(16);
    if (!family || !length) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (std::int64_t b = 0; b < *length; ++b) {
      const auto byte = words.Number(UCHAR_MAX);
      if (!byte) return std::nullopt;
      bytes[static_cast<std::size_t>(b)] = static_cast<unsigned char>(*byte);
    }
    const bool v4 = *family == AF_INET && *length == 4;
    const bool v6 = *family == AF_INET6 && *length == 16;
    if (!v4 && !v6) return std::nullopt;
    std::array<char, INET6_ADDRSTRLEN> text{};
    ::inet_ntop(v4 ? AF_INET : AF_INET6, bytes.data(), text.data(), text.size());
    servers.emplace_back(text.data());
  }
  return servers;
}

// "a(sb)": the count, then each domain and whether it only routes lookups.
std::optional<std::vector<std::string>> ReadDomains(BusWordReader& words) {
  const auto count = words.Number(INT_MAX);
  if (!count) return std::nullopt;
  std::vector<std::string> domains;
  for (std::int64_t i = 0; i < *count; ++i) {
    auto domain = words.Word();
    auto routeOnly = words.Word();
    if (!domain || !routeOnly || (*routeOnly != "true" && *routeOnly != "false")) return std::nullopt;
    domains.push_back((*routeOnly == "true" ? "~" : "") + *domain);
  }
  return domains;
}

// systemd's object path for a link: its index in decimal, the first digit
// escaped as D-Bus object paths cannot begin an element with one.
std::string ResolvedLinkPath(unsigned index) {
  const std::string digits = std::to_string(index);
  std::string path(c::kResolvedLinkPathPrefix);
  path += "_3";
  path += digits;
  return path;
}

// Runs busctl and takes what it prints; its messages go to the null device.
Result<std::string> AskBus(const std::string& busctl, const std::vector<std::string>& arguments) {
  UniqueFd output(::memfd_create("vanectl-bus-answer", MFD_CLOEXEC));
  if (!output.valid()) return std::unexpected(SystemError("memfd_create", errno));
  auto child = StartProcess(busctl, arguments, ChildOutput{output.get()});
  if (!child) return std::unexpected(child.error());
  WaitForExit(*child);
  std::string answer(c::kMaxBusAnswerBytes, '\0');
  const ssize_t got = ::pread(output.get(), answer.data(), answer.size(), 0);
  if (got < 0) return std::unexpected(SystemError("read the answer of " + busctl, errno));
  answer.resize(static_cast<std::size_t>(got));
  return answer;
}

// Where a path leads through its links: all of them resolved when it
// exists, else each link of the last element followed as written, so that a
// link to a file not made yet still shows where it points.
std::string FollowLinks(const std::string& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string target(resolved);
    ::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer
    return target;
  }
  std::string current = path;
  std::array<char, PATH_MAX> link{};
  for (int hop = 0; hop < c::kMaxLinkHops; ++hop) {
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) break;
    const std::string_view next(link.data(), static_cast<std::size_t>(length));
    const std::string directory = current.substr(0, current.rfind('/') + 1);
    current = next.starts_with('/') ? CleanPath(next) : JoinPath({directory, next});
  }
  return current;
}

// The address on a line as glibc takes it: "nameserver" at the line's start,
// a blank, and the first word after it; empty for any other line.
std::string_view NameServerOf(std::string_view line) {
  constexpr std::string_view kKeyword = "nameserver";
  if (!line.starts_with(kKeyword) || line.size() == kKeyword.size()) return {};
  if (line[kKeyword.size()] != ' ' && line[kKeyword.size()] != '\t') return {};
  const std::string_view rest = TrimSpace(line.substr(kKeyword.size()));
  std::size_t length = 0;
  while (length < rest.size() && !IsSpace(rest[length])) ++length;
  return rest.substr(0, length);
}

}  // namespace

std::vector<std::string> NameServers(std::string_view text) {
  std::vector<std::string> servers;
  LineReader lines = LineReader::ForText(text, c::kLineLimit, "resolv.conf");
  // A line too long for the reader ends the list there; glibc would read on,
  // but no resolv.conf of a working machine holds one.
  (void)ForEachLine(lines, [&](std::string_view line) -> Result<LineFlow> {
    if (const std::string_view address = NameServerOf(line); !address.empty()) servers.emplace_back(address);
    return LineFlow::Continue;
  });
  return servers;
}

Result<ResolvedLink> ParseResolvedLink(std::string_view answer) {
  ResolvedLink link;
  bool sawServers = false;
  bool sawDomains = false;
  LineReader lines = LineReader::ForText(answer, c::kLineLimit, "busctl's answer");
  auto read = ForEachLine(lines, [&](std::string_view line) -> Result<LineFlow> {
    BusWordReader words(BusWords(line));
    const std::optional<std::string> signature = words.Word();
    if (!signature) return LineFlow::Continue;
    std::optional<std::vector<std::string>> values;
    if (*signature == "a(iay)") {
      values = ReadServers(words);
      if (values) link.servers = *values;
      sawServers = true;
    } else if (*signature == "a(sb)") {
      values = ReadDomains(words);
      if (values) link.domains = *values;
      sawDomains = true;
    }
    if (!values || !words.AtEnd()) return Fail("busctl's answer does not read: " + std::string(line));
    return LineFlow::Continue;
  });
  if (!read) return std::unexpected(read.error());
  if (!sawServers || !sawDomains) return Fail("busctl's answer lacks the link's DNS servers or domains");
  return link;
}

SystemResolverSetup::SystemResolverSetup(ResolverPaths paths) : paths_(std::move(paths)) {}

bool SystemResolverSetup::MayExist(const std::string& path) const { return PathMayExist(path); }

ResolvConf SystemResolverSetup::ReadResolvConf() const {
  return {.target = FollowLinks(paths_.resolvConf), .text = ReadWholeFile(paths_.resolvConf).value_or("")};
}

std::vector<std::string> SystemResolverSetup::ResolvconfServers(const std::string& device) const {
  std::vector<std::string> servers;
  for (const std::string& directory : paths_.resolvconfRecords) {
    std::vector<std::string> records;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename();
      if (name == device || name.starts_with(device + ".")) records.push_back(entry->path());
    }
    std::ranges::sort(records);
    for (const std::string& record : records) {
      std::ranges::move(NameServers(ReadWholeFile(record).value_or("")), std::back_inserter(servers));
    }
  }
  return servers;
}

Result<ResolvedLink> SystemResolverSetup::ReadResolvedLink(const std::string& device) const {
  const unsigned index = ::if_nametoindex(device.c_str());
  if (index == 0) return std::unexpected(SystemError("the index of " + device, errno));
  auto answer =
      AskBus(paths_.busctl, {"--timeout=5", "get-property", std::string(c::kResolvedBusName), ResolvedLinkPath(index),
                             std::string(c::kResolvedLinkInterface), "DNS", "Domains"});
  if (!answer) return std::unexpected(answer.error());
  return ParseResolvedLink(*answer);
}

}  // namespace vanectl
