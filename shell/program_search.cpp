#include "shell/program_search.h"

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/ports.h"
#include "shell/environment.h"

String255 ComSpecPath;
PString<128> ComSpecArgs;

namespace {

constexpr std::uint8_t kCriticalErrorVector = 0x24;
constexpr std::uint8_t kFindAttributes = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtPart = 3;
constexpr std::size_t kMaxProbedName = 81;
constexpr std::string_view kProbed[] = {".COM", ".EXE", ".BAT"};
constexpr std::string_view kSeparators = ";,=+/\"[]|<> \t";
constexpr std::size_t kMaxSwapDirCandidate = 81;

// FindProgram: a wildcard or no name part.
constexpr int kNoNamePart = -3;

bool g_criticalError = false;
void RecordCriticalError() { g_criticalError = true; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsSlash(char c) { return c == '\\' || c == '/'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string UpperText(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Upper(c);
  return u;
}

// The directory part's components resolved against the current
// directory ("\A\B\"): "." stays, ".." goes up, more dots are malformed.
int ResolveDirectory(const std::string& current, std::string_view part, std::string& dir) {
  std::vector<std::string> comps;
  if (part.empty() || !IsSlash(part[0])) {
    std::string cur;
    for (char c : current) {
      if (IsSlash(c)) {
        if (!cur.empty()) comps.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) comps.push_back(cur);
  }
  std::string cur;
  const auto take = [&](std::string comp) {
    if (comp.empty() || comp == ".") return 0;
    if (comp == "..") {
      if (comps.empty()) return split::kBadDots;
      comps.pop_back();
      return 0;
    }
    if (comp.find_first_not_of('.') == std::string::npos) return split::kBadDots;
    comps.push_back(UpperText(comp));
    return 0;
  };
  for (char c : part) {
    if (IsSlash(c)) {
      if (const int r = take(cur)) return r;
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (const int r = take(cur)) return r;
  dir = "\\";
  for (const std::string& c : comps) dir += c + "\\";
  return 0;
}

int SplitSteps(const String255& given, std::uint16_t mode, SplitName& out) {
  std::string_view s = given.View();
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  int result = 0;
  std::uint8_t driveNumber = 0;
  if (s.size() >= 2 && s[1] == ':') {
    const char d = Upper(s[0]);
    if (d < 'A' || d > 'Z') return split::kBadDrive;
    driveNumber = static_cast<std::uint8_t>(d - 'A');
    result |= split::kDrive;
    s.remove_prefix(2);
  } else {
    driveNumber = DosGetDrive();
  }
  out.drive.Clear();
  out.drive += static_cast<char>('A' + driveNumber);
  out.drive += ':';
  String255 current;
  if (DosGetCurDir(static_cast<std::uint8_t>(driveNumber + 1), current))
    return split::kNoCurrentDir;

  const std::size_t lastSlash = s.find_last_of("\\/");
  std::string_view dirPart =
      lastSlash == std::string_view::npos ? std::string_view() : s.substr(0, lastSlash + 1);
  std::string_view namePart = lastSlash == std::string_view::npos ? s : s.substr(lastSlash + 1);
  if (namePart == "." || namePart == "..") {
    dirPart = s;
    namePart = {};
  }
  if (dirPart.size() > split::kMaxDirectory) return split::kDirTooLong;
  if (!dirPart.empty()) result |= split::kDirectory;
  std::string dir;
  if (const int r = ResolveDirectory(current.Str(), dirPart, dir)) return r;

  const std::size_t dot = namePart.find('.');
  std::string name = UpperText(namePart.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? std::string() : UpperText(namePart.substr(dot));
  if (name.size() > kMaxNamePart) name.resize(kMaxNamePart);
  if (ext.size() > 1 + kMaxExtPart) ext.resize(1 + kMaxExtPart);
  if (!name.empty()) result |= split::kName;
  if (!ext.empty()) result |= split::kExtension;
  if ((name + ext).find_first_of("?*") != std::string::npos) result |= split::kWildcard;

  const std::string drive(out.drive.View());
  if (result & split::kDirectory) {
    // DOS itself says whether the directory is there and how it is spelt.
    String255 back;
    if (DosChDir(drive + dir) || DosGetCurDir(static_cast<std::uint8_t>(driveNumber + 1), back)) {
      DosChDir(drive + "\\" + current.Str());
      return split::kPathNotFound;
    }
    DosChDir(drive + "\\" + current.Str());
    dir = "\\" + back.Str();
    if (dir.back() != '\\') dir += '\\';
  }

  if (!(result & split::kWildcard) && !name.empty()) {
    SearchRec found;
    if (DosFindFirst(drive + dir + name + ext, kFindAttributes, found) == 0) {
      result |= split::kFound | (found.attr << split::kAttrShift);
      if ((found.attr & dos::kAttrDirectory) && !(mode & split::kFileMode)) {
        dir += name + ext + "\\";
        name.clear();
        ext.clear();
        result = (result & ~(split::kName | split::kExtension)) | split::kDirectory;
      }
    }
  } else if (name.empty() && ext.empty()) {
    std::uint8_t attr = dos::kAttrDirectory;
    if (dir != "\\") {
      if (DosGetAttr(drive + dir.substr(0, dir.size() - 1), attr)) return split::kPathNotFound;
    }
    result |= split::kFound | (attr << split::kAttrShift);
  }
  out.dir = String255(dir);
  out.name.Clear();
  out.name += name;
  out.ext.Clear();
  out.ext += ext;
  out.full = String255(drive + dir + name + ext);
  return result;
}

}  // namespace

// A critical error while DOS looks a name up is only noted and ignored.
int SplitPath(const String255& name, std::uint16_t mode, SplitName& out) {
  const std::uint32_t previous = GetIntVec(kCriticalErrorVector);
  g_criticalError = false;
  SetIntVec(kCriticalErrorVector, HandlerAddress(RecordCriticalError));
  const int result = SplitSteps(name, mode, out);
  SetIntVec(kCriticalErrorVector, previous);
  return g_criticalError ? split::kCriticalError : result;
}

bool PlainFileExists(const String255& name) {
  std::uint8_t attr = 0;
  return DosGetAttr(name.View(), attr) == 0 && !(attr & dos::kAttrDirectory);
}

int ProbeExtensions(String255& name) {
  for (std::string_view ext : kProbed) {
    String255 probe = name;
    probe += ext;
    if (!PlainFileExists(probe)) continue;
    if (probe.Length() > kMaxProbedName) probe.SetLength(kMaxProbedName);
    name = probe;
    return ext == ".BAT" ? kBatchFile : kProgramFile;
  }
  return 0;
}

namespace {

// Steps 3 and 4 of the search on a split name.
int KindOf(int r, const SplitName& parts, String255& name) {
  if (r & split::kExtension) {
    const int kind = parts.ext.View() == ".BAT" ? kBatchFile : kProgramFile;
    const bool plain = (r & split::kFound) && !(r & split::kIsDirectory);
    return plain ? kind : 0;
  }
  return ProbeExtensions(name);
}

}  // namespace

int FindProgram(String255& name) {
  if (name.Length() == 0) return ComSpecPath.Length() ? kInterpreter : split::kNoInterpreter;
  SplitName parts;
  const int r = SplitPath(name, split::kFileMode, parts);
  if (r < 0) return r;
  if ((r & split::kWildcard) || !(r & split::kName)) return kNoNamePart;
  name = parts.full;
  int result = KindOf(r, parts, name);
  if (result != 0 || (r & (split::kDrive | split::kDirectory))) return result;
  const std::string leaf = parts.name.Str() + parts.ext.Str();
  const String255 path = GetEnvVar("PATH");
  std::string_view rest = path.View();
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    std::string entry(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (entry.empty()) continue;
    if (!IsSlash(entry.back())) entry += '\\';
    SplitName there;
    const int e = SplitPath(String255(entry + leaf), split::kFileMode, there);
    if (e < 0) continue;
    String255 candidate = there.full;
    result = KindOf(e, there, candidate);
    if (result != 0) {
      name = candidate;
      return result;
    }
  }
  return 0;
}

void FindCommandInterpreter() {
  if (ComSpecPath.Length()) return;
  ComSpecPath = GetEnvVar("COMSPEC");
  ComSpecArgs.Clear();
  int kind = 0;
  if (ComSpecPath.Length()) {
    std::string spec = ComSpecPath.Str();
    const std::size_t start = spec.find_first_not_of(" \t");
    spec = start == std::string::npos ? std::string() : spec.substr(start);
    const std::size_t sep = spec.find_first_of(kSeparators);
    if (sep != std::string::npos) {
      std::string args = spec.substr(sep);
      if (args.size() > 128) args.resize(128);
      const std::size_t a = args.find_first_not_of(" \t");
      args = a == std::string::npos ? std::string() : args.substr(a);
      ComSpecArgs += args;
      if (ComSpecArgs.Length()) ComSpecArgs += ' ';
      spec.resize(sep);
    }
    ComSpecPath = String255(spec);
    kind = FindProgram(ComSpecPath);
  }
  // An unreadable COMSPEC is no better than none: DOS's own name is tried.
  if (kind <= 0) {
    ComSpecPath = String255("COMMAND.COM");
    ComSpecArgs.Clear();
    if (FindProgram(ComSpecPath) <= 0) ComSpecPath.Clear();
  }
}

bool FindSwapDirectory(String255& dir) {
  const String255 candidates[] = {GetEnvVar("TMP"), GetEnvVar("TEMP"), String255(".\\"),
                                  String255("\\")};
  for (String255 c : candidates) {
    if (c.Length() == 0) continue;
    if (c.Length() > kMaxSwapDirCandidate) c.SetLength(kMaxSwapDirCandidate);
    SplitName parts;
    const int r = SplitPath(c, split::kDirectoryMode, parts);
    if (r < 0 || !(r & split::kIsDirectory) || (r & split::kIsReadOnly)) continue;
    dir = parts.full;
    return true;
  }
  return false;
}
