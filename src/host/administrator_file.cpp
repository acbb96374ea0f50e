#include "host/administrator_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/file_io.hpp"

namespace vanectl {

namespace {

Status CheckOwnership(const struct stat& st, const std::string& path) {
  if (!S_ISREG(st.st_mode)) return Fail(path + ": not a regular file");
  if (st.st_uid != 0) return Fail(path + ": not owned by root");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail(path + ": writable by others than root");
  return {};
}

}  // namespace

Result<std::string> ReadAdministratorFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO planted at the path must not hold the run.
  auto fd = OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // A link fails here, with ELOOP.
  if (!fd) return std::unexpected(fd.error());
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(SystemError("stat " + path, errno));
  if (auto owned = CheckOwnership(st, path); !owned) return std::unexpected(owned.error());
  if (st.st_size == 0) return Fail(path + ": empty");
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    return Fail(path + ": larger than " + std::to_string(maxBytes) + " bytes");
  }
  auto content = ReadToEnd(fd->get(), path);
  if (!content) return std::unexpected(content.error());
  if (content->empty() || content->size() > maxBytes) return Fail(path + ": changed while it was read");
  return content;
}

}  // namespace vanectl
