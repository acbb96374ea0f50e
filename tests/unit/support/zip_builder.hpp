// Builds ZIP archives for tests, entry by entry, with the names and
// attributes the test asks for (hostile ones included).
#pragma once

#include <zip.h>

#include <deque>
#include <string>

namespace vanectl::testing_support {

class ZipBuilder {
 public:
  // A stored (uncompressed) entry whose external attributes record `mode` as
  // a Unix mode, or `attributes` as they are for another `system`.
  ZipBuilder& File(std::string name, std::string content, std::uint32_t mode = 0100644) {
    return Entry(std::move(name), std::move(content), ZIP_OPSYS_UNIX, mode << 16);
  }
  // A file entry compressed with deflate, as archivers store most files.
  ZipBuilder& Deflated(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), ZIP_OPSYS_UNIX, 0100644u << 16, ZIP_CM_DEFLATE});
    return *this;
  }
  ZipBuilder& Directory(std::string name) { return Entry(std::move(name), "", ZIP_OPSYS_UNIX, 040755u << 16); }
  ZipBuilder& Entry(std::string name, std::string content, std::uint8_t system, std::uint32_t attributes) {
    entries_.push_back({std::move(name), std::move(content), system, attributes, ZIP_CM_STORE});
    return *this;
  }

  // Writes the archive; returns false when the writer refused.
  bool Write(const std::string& path) const {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const Item& item : entries_) {
      zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
      const zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW);
      if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), item.compression, 0) != 0 ||
          zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, item.system,
                                           item.attributes) != 0) {
        if (index < 0) zip_source_free(source);
        zip_discard(archive);
        return false;
      }
    }
    return zip_close(archive) == 0;
  }

 private:
  struct Item {
    std::string name;
    std::string content;
    std::uint8_t system;
    std::uint32_t attributes;
    std::int32_t compression;
  };
  std::deque<Item> entries_;  // the sources point into the contents until written
};

}  // namespace vanectl::testing_support
