#include "shell/redirection.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kSeparators = ";,=+/\"[]|<> \t";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool ParseRedirections(String255& parameters, Redirections& names) {
  const std::string_view p = parameters.View();
  // The first redirection of either kind starts them: "p <a >b" keeps both.
  const std::size_t start = p.find_first_of("<>");
  if (start == std::string_view::npos) return true;
  Redirections found;
  std::size_t i = start;
  for (;;) {
    String255* stream = &found.input;
    String255 name;
    if (p[i] == '<') {
      ++i;
    } else {
      ++i;
      stream = &found.output;
      if (i < p.size() && p[i] == '&') {
        stream = &found.error;
        ++i;
      }
      if (i < p.size() && p[i] == '>') {
        name += '>';
        ++i;
      }
    }
    while (i < p.size() && IsBlank(p[i])) ++i;
    const std::size_t end = std::min(p.find_first_of(kSeparators, i), p.size());
    if (end == i || stream->Length()) return false;
    name += p.substr(i, end - i);
    *stream = name;
    i = end;
    while (i < p.size() && IsBlank(p[i])) ++i;
    if (i >= p.size() || (p[i] != '<' && p[i] != '>')) break;
  }
  names = found;
  parameters.SetLength(start);
  return true;
}
