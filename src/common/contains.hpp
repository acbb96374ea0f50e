// Whether a list holds a value, for the lists of fixed words and of names the
// configurations and the system give.
#pragma once

#include <algorithm>
#include <iterator>

namespace vanectl {

template <class List, class Value>
bool Contains(const List& list, const Value& value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

}  // namespace vanectl
