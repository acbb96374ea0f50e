// What the kernel saw happen to the files of one directory (inotify): how
// often each name was opened, and how often a file was put in its place,
// so that a test counts the reads and writes of a file through the code's
// own system calls, with no fake standing in for them.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "common/unique_fd.hpp"

namespace vanectl::testing_support {

struct FileEvents {
  int opened = 0;    // opened to read or write under its name
  int replaced = 0;  // another file renamed to its name: a whole replacement
  bool operator==(const FileEvents&) const = default;
};

inline void PrintTo(const FileEvents& events, std::ostream* out) {
  *out << "{opened " << events.opened << ", replaced " << events.replaced << "}";
}

class DirectoryEvents {
 public:
  // Watches `directory` from now on.
  explicit DirectoryEvents(const std::string& directory)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watched_(fd_.get() >= 0 && ::inotify_add_watch(fd_.get(), directory.c_str(), kWatched) >= 0) {}

  // The events by name since the watch began, or since the last call. The
  // kernel queues an event before the call that causes it returns, so a
  // call made before Take is always counted.
  std::map<std::string, FileEvents> Take() const {
    std::map<std::string, FileEvents> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_.get(), buffer, sizeof buffer)) > 0;) {
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          FileEvents& named = events[event->name];
          if ((event->mask & IN_OPEN) != 0) ++named.opened;
          if ((event->mask & IN_MOVED_TO) != 0) ++named.replaced;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return events;
  }

  // Whether the watch is set: without it, no event is ever counted.
  bool Watched() const { return watched_; }

 private:
  // The kernel merges an event into the one before it when the two are
  // alike: the closes keep two opens of one name apart.
  static constexpr std::uint32_t kWatched = IN_OPEN | IN_CLOSE | IN_MOVED_TO;

  UniqueFd fd_;
  bool watched_;
};

}  // namespace vanectl::testing_support
