// What the whole-process benchmarks share around their measurements: the
// command line (options as --name VALUE or --name=VALUE, then the paths
// it ends with, [DOOR [BOARD]] over the build's own) with one usage text,
// and a figure's spread over rounds as the reports print it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

// One option: a number (at least `least`), a whole count, a flag, or a
// text (a path).
struct Option {
  const char* name;  // "--rounds"
  const char* help;
  double* number = nullptr;
  int* count = nullptr;
  bool* flag = nullptr;
  double least = 0;
  std::string* text = nullptr;
};
inline Option Number(const char* name, double& value, double least, const char* help) {
  return {name, help, &value, nullptr, nullptr, least};
}
inline Option Count(const char* name, int& value, int least, const char* help) {
  return {name, help, nullptr, &value, nullptr, static_cast<double>(least)};
}
inline Option Flag(const char* name, bool& value, const char* help) {
  return {name, help, nullptr, nullptr, &value, 0};
}
inline Option Text(const char* name, std::string& value, const char* help) {
  return {name, help, nullptr, nullptr, nullptr, 0, &value};
}

// A path the command line may end with; its value is the default until given.
struct PathArgument {
  const char* name;  // "DOOR"
  const char* help;
  std::string* value;
};

inline void PrintUsage(std::FILE* to, const char* program, std::initializer_list<Option> options,
                       std::initializer_list<PathArgument> paths,
                       const std::vector<std::string>& defaults) {
  std::fprintf(to, "usage: %s", program);
  for (const Option& o : options) std::fprintf(to, " [%s%s]", o.name, o.flag ? "" : " N");
  std::string tail;
  for (const PathArgument& p : paths) tail = tail.empty() ? p.name : tail + " [" + p.name;
  if (!tail.empty())
    std::fprintf(to, " [%s%s]", tail.c_str(), std::string(paths.size() - 1, ']').c_str());
  std::fprintf(to, "\n");
  for (std::size_t i = 0; i < paths.size(); ++i)
    std::fprintf(to, "  %-18s %s (default %s)\n", paths.begin()[i].name, paths.begin()[i].help,
                 defaults[i].c_str());
  for (const Option& o : options) {
    const std::string shown = std::string(o.name) + (o.flag ? "" : " N");
    std::fprintf(to, "  %-18s %s\n", shown.c_str(), o.help);
  }
}

// Fills the options and paths from argv. --help or -h prints the usage
// and ends the program with 0; anything not understood (an unknown
// option, a missing or bad value, a path too many) is said on stderr with
// the usage, and gives false.
inline bool ParseArgs(const char* program, int argc, char** argv,
                      std::initializer_list<Option> options,
                      std::initializer_list<PathArgument> paths) {
  std::size_t pathsTaken = 0;
  std::vector<std::string> defaults;
  for (const PathArgument& p : paths) defaults.push_back(*p.value);
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    PrintUsage(stderr, program, options, paths, defaults);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout, program, options, paths, defaults);
      std::exit(0);
    }
    if (a.rfind("-", 0) != 0) {
      if (pathsTaken == paths.size()) return fail("too many arguments: " + a);
      *(paths.begin() + pathsTaken++)->value = a;
      continue;
    }
    std::string value;
    bool hasValue = false;
    if (const auto eq = a.find('='); eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      hasValue = true;
    }
    const auto o =
        std::find_if(options.begin(), options.end(), [&](const Option& k) { return a == k.name; });
    if (o == options.end()) return fail("unknown option " + a);
    if (o->flag) {
      if (hasValue) return fail(a + " takes no value");
      *o->flag = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 == argc) return fail(a + " needs a value");
      value = argv[++i];
    }
    if (o->text) {
      *o->text = value;
      continue;
    }
    char* end = nullptr;
    const double d = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(d >= o->least) ||
        (o->count && d != static_cast<double>(static_cast<int>(d))))
      return fail("bad value for " + a + ": " + value);
    if (o->number) *o->number = d;
    if (o->count) *o->count = static_cast<int>(d);
  }
  return true;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};
inline Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Spread s;
  if (v.empty()) return s;
  s.min = v.front();
  s.max = v.back();
  const std::size_t m = v.size() / 2;
  s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  return s;
}

// "1.41 ms (1.25-1.92)", or "1.41 ms (median; 1.25-1.92)": a figure over
// the rounds, its median and its range.
inline std::string SpreadText(const std::vector<double>& values, const char* unit,
                              bool nameMedian = false) {
  const Spread s = SpreadOf(values);
  char text[96];
  std::snprintf(text, sizeof text, "%.2f %s (%s%.2f-%.2f)", s.median, unit,
                nameMedian ? "median; " : "", s.min, s.max);
  return text;
}

}  // namespace bench
