// The JSON records vanectl keeps on disk, read as a run reads them: the
// consent (DataDirectory::LoadReportConsent) and the connectivity state
// (LoadApiFallback), the same bytes in both files.
// Property: a bad file is absent, never a wrong value: each record is the
// first line of the file read by the codec's rules by a second reader (the
// JSON library), starting from the empty record, or the empty record when
// that line is no JSON. What is read, saved again, reads back the same (the
// connectivity state less "on", which a run keeps only on a restricted
// network).
#include <sys/stat.h>

#include <string>

#include "api/api_fallback.hpp"
#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/data_directory.hpp"
#include "support/harness.hpp"
#include "support/json_oracle.hpp"

namespace vanectl::fuzzing {
namespace {

// The line a record is read from: up to the first "\n", less one "\r"
// before it; a line longer than the reader's limit reads as empty.
std::string_view FirstLine(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.size() >= constants::kLineLimit) return {};
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

template <class Record>
std::string ExpectedRecord(std::string_view bytes) {
  Record expected{};
  if (const auto reading = LibraryReading(FirstLine(bytes))) LibraryDecode(*reading, expected);
  return Describe(expected);
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  static const DataDirectory directory = [] {
    DataDirectory made(RunDirectory());
    Require(made.CreateDirectories().has_value(), "the run's data directory is made");
    ::mkdir(made.ConnectivityDirectory().c_str(), constants::kDataDirMode);
    return made;
  }();
  static const std::string reportConsentFile =
      JoinPath({RunDirectory(), constants::kDataDirName, constants::kReportConsentFile});

  WriteFileBytes(reportConsentFile, bytes);
  const ReportConsent config = directory.LoadReportConsent();
  Require(Describe(config) == ExpectedRecord<ReportConsent>(bytes), "the consent is the first line's reading");
  Require(directory.SaveReportConsent(config).has_value(), "the consent can be saved");
  Require(Describe(directory.LoadReportConsent()) == Describe(config), "the saved consent reads back the same");

  WriteFileBytes(directory.ApiFallbackFile(), bytes);
  ApiFallback kept = LoadApiFallback(directory);
  Require(Describe(kept) == ExpectedRecord<ApiFallback>(bytes), "the connectivity state is the first line's reading");
  Require(SaveApiFallback(directory, kept).has_value(), "the connectivity state can be saved");
  kept.on = kept.on && kept.restricted;
  Require(Describe(LoadApiFallback(directory)) == Describe(kept), "the saved connectivity state reads back the same");
  return 0;
}
