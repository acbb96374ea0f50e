#include "host/archive_extractor.hpp"

#include <zip.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "host/archive_entry_kind.hpp"

namespace vanectl {

namespace {

// Archive entries are copied to disk in chunks of this size, whatever their size.
constexpr std::size_t kExtractChunkSize = std::size_t{64} * 1024;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // opened read-only: nothing to write back
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

// The reader's error, which it then forgets.
Error ReaderError(const std::string& name, zip_error_t& error) {
  Error result(name + ": " + zip_error_strerror(&error));
  zip_error_fini(&error);
  return result;
}

// The archive in memory, read as the reader reads a file that holds it. Its
// reader of files takes an empty file for no archive at all, and its reader
// of memory takes no bytes for an empty archive: the file's answer is kept.
Result<ArchiveHandle> OpenArchive(std::string_view bytes, const std::string& name) {
  zip_error_t error;
  if (bytes.empty()) {
    zip_error_init_with_code(&error, ZIP_ER_NOZIP);
    return std::unexpected(ReaderError(name, error));
  }
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(ReaderError(name, error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // the archive takes it over only once open
    return std::unexpected(ReaderError(name, error));
  }
  zip_error_fini(&error);
  return ArchiveHandle(archive);
}

Error ArchiveError(zip_t* archive, const std::string& what) { return Error(what + ": " + zip_strerror(archive)); }

// Streams the entry's bytes in fixed-size chunks, so memory does not grow
// with the entry; the reader reports a CRC mismatch at the entry's end. Each
// chunk is counted before it is written, so nothing past a bound reaches
// the disk.
Status CopyEntry(zip_file_t* entry, int fd, const std::string& destination, UnpackingBudget& budget) {
  std::unique_ptr<char[]> chunk(new char[kExtractChunkSize]);
  for (;;) {
    const zip_int64_t got = zip_fread(entry, chunk.get(), kExtractChunkSize);
    if (got < 0) return Fail(destination + ": " + zip_file_strerror(entry));
    if (got == 0) return {};
    if (auto within = budget.Take(static_cast<std::uint64_t>(got)); !within) {
      return Fail(destination + ": " + within.error().Text());
    }
    if (auto written = WriteAll(fd, {chunk.get(), static_cast<std::size_t>(got)}, destination); !written) {
      return written;
    }
  }
}

}  // namespace

ArchiveExtractor::ArchiveExtractor(const std::string& destination, UnpackingBounds bounds)
    : destination_(CleanPath(destination)), directory_(destination_), bounds_(bounds) {}

ExtractionResult ArchiveExtractor::Extract(std::string_view archiveBytes, const std::string& archiveName) const {
  ExtractionResult result;
  auto archive = OpenArchive(archiveBytes, archiveName);
  if (!archive) {
    result.error = archive.error();
    return result;
  }
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive->get(), 0));
  UnpackingBudget budget(bounds_);
  if (auto admitted = budget.CheckEntryCount(count); !admitted) {
    result.error = Error(archiveName + ": " + admitted.error().Text());
    return result;
  }
  for (zip_uint64_t index = 0; index < count; ++index) {
    if (auto done = ExtractEntry(archive->get(), index, result.paths, budget); !done) {
      result.error = done.error();
      break;
    }
  }
  return result;
}

Status ArchiveExtractor::ExtractEntry(zip_t* archive, zip_uint64_t index, std::vector<std::string>& paths,
                                      UnpackingBudget& budget) const {
  EntryHandle entry(zip_fopen_index(archive, index, 0));
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_stat_t recorded;
  if (!entry || name == nullptr || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      zip_stat_index(archive, index, 0, &recorded) != 0) {
    return std::unexpected(ArchiveError(archive, "entry " + std::to_string(index)));
  }
  // An entry whose packed size is not recorded may not grow past the
  // ratio-free bytes.
  budget.StartEntry((recorded.valid & ZIP_STAT_COMP_SIZE) != 0 ? recorded.comp_size : 0);
  // A leading "/" in the name is just one more element after the directory.
  const std::string destination = JoinPath({destination_, name});
  if (!destination.starts_with(destination_ + "/")) return Fail(destination + ": illegal file path");
  paths.push_back(destination);
  const std::string_view relative = std::string_view(destination).substr(destination_.size() + 1);
  const ArchiveEntryKind kind = ClassifyArchiveEntry(name, system, attributes);
  if (kind.directory) {
    // Not reported: a file entry below it fails on its parent instead.
    (void)directory_.MakeDirectories(relative);
    return {};
  }
  auto file = directory_.CreateFile(relative, kind.permissions);
  if (!file) return std::unexpected(file.error());
  return CopyEntry(entry.get(), file->get(), destination, budget);
}

}  // namespace vanectl
