#include "host/tunnel_device.hpp"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/constants.hpp"
#include "common/line_reader.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

namespace {

// A file descriptor of the tunnel device names it on this line of fdinfo.
constexpr std::string_view kTunnelDeviceLabel = "iff:";

std::optional<std::string> DeviceNamedIn(const std::string& fdinfo) {
  std::optional<std::string> device;
  (void)ForEachLine(fdinfo, constants::kLineLimit, [&](std::string_view line) -> Result<LineFlow> {
    if (!line.starts_with(kTunnelDeviceLabel)) return LineFlow::Continue;
    device = std::string(TrimSpace(line.substr(kTunnelDeviceLabel.size())));
    return LineFlow::Stop;
  });
  if (device && device->empty()) return std::nullopt;
  return device;
}

}  // namespace

Result<std::string> TunnelDeviceOf(pid_t pid, const std::string& procRoot) {
  const std::string directory = procRoot + "/" + std::to_string(pid) + "/fdinfo";
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (auto device = DeviceNamedIn(entry->path())) return *device;
  }
  if (error) return Fail("read " + directory + ": " + error.message());
  return Fail("process " + std::to_string(pid) + " holds no tunnel device");
}

bool IsDeviceName(std::string_view name) {
  return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
         std::ranges::none_of(name, [](char c) { return c == '/' || c == ':' || IsSpace(c) || c == '\0'; });
}

bool DeviceCarriesTunnel(const std::string& device) {
  if (!IsDeviceName(device)) return false;
  const UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return true;
  ifreq request{};
  std::memcpy(request.ifr_name, device.data(), device.size());
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): ioctl is how Linux answers this
  if (::ioctl(probe.get(), SIOCGIFFLAGS, &request) != 0) return errno != ENODEV;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): the flags member of the answer
  const auto flags = static_cast<unsigned>(request.ifr_flags);
  return (flags & IFF_UP) != 0U && (flags & IFF_RUNNING) != 0U;
}

}  // namespace vanectl
