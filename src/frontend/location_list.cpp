#include "frontend/location_list.hpp"

#include <cstddef>
#include <string>

#include "common/text.hpp"
#include "frontend/answers.hpp"

namespace vanectl {

Status ShowLocationList(Console& console, const RecordList<Location>& locations, int rows) {
  // Lines of one page are written in few writes, always before the prompt
  // that follows them: nothing is held back while we wait for input.
  std::string page;
  int counter = 0;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    if (++counter >= rows) {
      page += "press enter for next page";
      console.Print(page);
      page.clear();
      if (auto read = ReadAnswer(console, kPageQuestion); !read) return std::unexpected(read.error());
      counter = 0;
    }
    page += std::to_string(i);
    page += ' ';
    page += Printable(locations[i].country);
    page += ' ';
    page += Printable(locations[i].city);
    page += '\n';
    if (page.size() >= kOutputBatchBytes) {
      console.Print(page);
      page.clear();
    }
  }
  console.Print(page);
  return {};
}

}  // namespace vanectl
