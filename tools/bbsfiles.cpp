// bbsfiles: stands in for the BBS by writing, showing and comparing the two
// per-node record files a door reads. Field names, offsets and kinds come
// from the kit's own tables, so the tool and the door can never disagree.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/startup/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitDiffer = 1;
constexpr int kExitError = 2;

constexpr char kUsage[] =
    "usage: bbsfiles write DIR --node N [--from DESCRIPTION] [--only caller|config] [--fresh]\n"
    "                      [Field=Value ...]\n"
    "       bbsfiles show FILE\n"
    "       bbsfiles diff A B\n"
    "write  sets fields of DIR/PCEDOOR.DA<N> and DIR/EXPRESS.CF<N>, starting from the\n"
    "       existing bytes unless --fresh; arguments win over the DESCRIPTION file\n"
    "       (one 'Field = value' a line, # comments). Strings take \\e \\\\ \\xNN and quotes.\n"
    "show   prints every known field of a record in the format write reads\n"
    "diff   prints the fields that differ; exit 0 same, 1 different, 2 error\n";

struct Failure {
  std::string message;
};
struct UsageError {};

[[noreturn]] void Fail(std::string message) { throw Failure{std::move(message)}; }

using Fields = std::span<const RecordField* const>;

struct Kind {
  const char* label;
  const char* only;  // the --only word
  const char* base;  // file name before the node number
  std::size_t size;
  Fields fields;
};

// Built on first use: the tables live in another translation unit.
const std::array<Kind, 2>& Kinds() {
  static const std::array<Kind, 2> kinds{{
      {"drop file", "caller", "PCEDOOR.DA", kCallerRecordSize, Fields(kCallerFields, kCallerFieldCount)},
      {"configuration", "config", "EXPRESS.CF", kBbsConfigSize, Fields(kConfigFields, kConfigFieldCount)},
  }};
  return kinds;
}

const Kind& KindOfSize(std::size_t size, const std::string& file) {
  for (const Kind& k : Kinds())
    if (k.size == size) return k;
  Fail(file + ": not a drop file or configuration: size " + std::to_string(size));
}

std::vector<const RecordField*> InOffsetOrder(Fields fields) {
  std::vector<const RecordField*> v(fields.begin(), fields.end());
  std::stable_sort(v.begin(), v.end(),
                   [](const RecordField* a, const RecordField* b) { return a->offset < b->offset; });
  return v;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path.string() + ": cannot open");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(path.string() + ": read error");
  return bytes;
}

template <std::size_t Size>
std::array<std::uint8_t, Size> BlockOf(const std::string& bytes) {
  std::array<std::uint8_t, Size> b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), Size), b.begin());
  return b;
}

// ---- value text ---------------------------------------------------------

// Every byte that would not survive a text line, and the backslash itself,
// is escaped; quotes keep leading and trailing blanks, and guard a leading
// quote that would otherwise be taken for one.
std::string ShownString(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  if (out.empty() || out.front() == ' ' || out.back() == ' ' || out.front() == '"') out = '"' + out + '"';
  return out;
}

template <std::size_t Size>
std::string ShownValue(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  if (f.kind == FieldKind::String) return ShownString(RecordString(b, f).View());
  return std::to_string(RecordNumber(b, f));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ParseString(std::string_view v, const std::string& where) {
  if (!v.empty() && v.front() == '"') {
    if (v.size() < 2 || v.back() != '"') Fail(where + ": missing closing quote");
    v = v.substr(1, v.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) Fail(where + ": lone backslash at the end");
    switch (v[i]) {
      case 'e': out += '\x1B'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        const int hi = i + 1 < v.size() ? HexDigit(v[i + 1]) : -1;
        const int lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
        if (hi < 0 || lo < 0) Fail(where + ": \\x needs two hex digits");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: Fail(where + ": unknown escape \\" + std::string(1, v[i]));
    }
  }
  return out;
}

struct Range {
  long long low;
  long long high;
};

Range RangeOf(FieldKind k) {
  switch (k) {
    case FieldKind::Int16: return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldKind::Word: return {0, std::numeric_limits<std::uint16_t>::max()};
    case FieldKind::Int32: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default: return {0, std::numeric_limits<std::uint8_t>::max()};  // Byte, and a flag's raw byte
  }
}

std::int32_t ParseNumber(const RecordField& f, std::string_view v, const std::string& where) {
  if (f.kind == FieldKind::Flag) {
    for (const char* yes : {"yes", "true"})
      if (SameName(v, yes)) return 1;
    for (const char* no : {"no", "false"})
      if (SameName(v, no)) return 0;
  }
  long long n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  const Range r = RangeOf(f.kind);
  const std::string range = std::to_string(r.low) + " to " + std::to_string(r.high);
  if (ec == std::errc::result_out_of_range) Fail(where + ": " + std::string(v) + " out of range " + range);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
    if (f.kind == FieldKind::Flag) Fail(where + ": '" + std::string(v) + "' is not 0/1/yes/no/true/false");
    Fail(where + ": '" + std::string(v) + "' is not a decimal number");
  }
  // A flag also takes any byte so that a record holding another value
  // shows and writes back unchanged.
  if (n < r.low || n > r.high) Fail(where + ": " + std::string(v) + " out of range " + range);
  return static_cast<std::int32_t>(n);
}

// ---- write ----------------------------------------------------------------

struct Assignment {
  const Kind* kind;
  const RecordField* field;
  std::string value;  // trimmed, still escaped
  std::string where;  // "file:line" or "argument", for messages
};

Assignment Resolve(std::string_view text, const std::string& origin) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) Fail(origin + ": expected Field = value");
  const std::string name = Trim(text.substr(0, eq));
  for (const Kind& k : Kinds())
    for (const RecordField* f : k.fields)
      if (SameName(name, f->name)) return {&k, f, Trim(text.substr(eq + 1)), origin + ": " + f->name};
  Fail(origin + ": unknown field " + name);
}

void ReadDescription(const fs::path& path, std::vector<Assignment>& out) {
  std::istringstream in(ReadWhole(path));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() == '#') continue;
    out.push_back(Resolve(line, path.string() + ":" + std::to_string(number)));
  }
}

template <std::size_t Size>
void Apply(std::array<std::uint8_t, Size>& b, const Assignment& a) {
  const RecordField& f = *a.field;
  if (f.kind != FieldKind::String) {
    SetRecordNumber(b, f, ParseNumber(f, a.value, a.where));
    return;
  }
  const std::string s = ParseString(a.value, a.where);
  if (s.size() > f.chars)
    Fail(a.where + ": " + std::to_string(s.size()) + " characters, room for " + std::to_string(f.chars));
  SetRecordString(b, f, String255(s));
}

template <std::size_t Size>
std::string BuildRecord(const Kind& kind, const fs::path& path, bool fresh,
                        const std::vector<Assignment>& assignments) {
  std::array<std::uint8_t, Size> b{};
  if (!fresh && fs::exists(path)) {
    const std::string old = ReadWhole(path);
    if (old.size() != Size)
      Fail(path.string() + ": not a " + kind.label + ": size " + std::to_string(old.size()) +
           " (--fresh replaces it)");
    b = BlockOf<Size>(old);
  }
  for (const Assignment& a : assignments)
    if (a.kind == &kind) Apply(b, a);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

int Write(const std::vector<std::string>& args) {
  std::string dir;
  std::string from;
  std::string only;
  std::string node;
  bool fresh = false;
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{};
      return args[++i];
    };
    if (a == "--node") {
      node = value();
    } else if (a == "--from") {
      from = value();
    } else if (a == "--only") {
      only = value();
    } else if (a == "--fresh") {
      fresh = true;
    } else if (a.starts_with("--")) {
      throw UsageError{};
    } else if (a.find('=') != std::string::npos) {
      pairs.push_back(a);
    } else if (dir.empty()) {
      dir = a;
    } else {
      throw UsageError{};
    }
  }
  if (dir.empty() || node.empty()) throw UsageError{};
  int nodeNumber = -1;
  const auto [end, ec] = std::from_chars(node.data(), node.data() + node.size(), nodeNumber);
  if (ec != std::errc() || end != node.data() + node.size() || nodeNumber < 0 || nodeNumber > 255)
    Fail("--node " + node + ": not a node number 0 to 255");
  if (!only.empty() && only != "caller" && only != "config") Fail("--only " + only + ": caller or config");

  std::vector<Assignment> assignments;
  if (!from.empty()) ReadDescription(from, assignments);
  for (const std::string& p : pairs) assignments.push_back(Resolve(p, "argument"));
  for (const Assignment& a : assignments)
    if (!only.empty() && only != a.kind->only)
      Fail(a.where + ": belongs to the " + a.kind->label + ", which --only " + only + " leaves alone");

  // Every record is built and checked before any file is touched.
  std::vector<std::pair<fs::path, std::string>> files;
  for (const Kind& k : Kinds()) {
    if (!only.empty() && only != k.only) continue;
    const fs::path path = fs::path(dir) / (k.base + std::to_string(nodeNumber));
    files.emplace_back(path, k.size == kCallerRecordSize
                                 ? BuildRecord<kCallerRecordSize>(k, path, fresh, assignments)
                                 : BuildRecord<kBbsConfigSize>(k, path, fresh, assignments));
  }
  fs::create_directories(dir);
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) Fail(path.string() + ": write error");
    std::cout << "wrote " << path.string() << '\n';
  }
  return 0;
}

// ---- show and diff ------------------------------------------------------------

template <std::size_t Size>
void ShowBlock(const std::array<std::uint8_t, Size>& b, Fields fields) {
  for (const RecordField* f : InOffsetOrder(fields)) std::cout << f->name << " = " << ShownValue(b, *f) << '\n';
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{};
  const std::string bytes = ReadWhole(args[0]);
  const Kind& k = KindOfSize(bytes.size(), args[0]);
  if (k.size == kCallerRecordSize)
    ShowBlock(BlockOf<kCallerRecordSize>(bytes), k.fields);
  else
    ShowBlock(BlockOf<kBbsConfigSize>(bytes), k.fields);
  return 0;
}

// The bytes a field's value occupies in this record: a string's length byte
// and the characters it reads, a number's own bytes.
template <std::size_t Size>
std::size_t ValueBytes(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  if (f.kind == FieldKind::String) return 1 + RecordString(b, f).Length();
  return static_cast<std::size_t>(FieldBytes(f.kind));
}

template <std::size_t Size>
int DiffBlocks(const std::array<std::uint8_t, Size>& a, const std::array<std::uint8_t, Size>& b, Fields fields) {
  // Bytes a field line accounts for; any other differing byte, garbage in
  // a string's room included, is only counted.
  std::vector<bool> explained(Size, false);
  bool differ = false;
  for (const RecordField* f : InOffsetOrder(fields)) {
    const std::string va = ShownValue(a, *f);
    const std::string vb = ShownValue(b, *f);
    if (va == vb) continue;
    differ = true;
    std::cout << f->name << ": " << va << " -> " << vb << '\n';
    const std::size_t n = std::max(ValueBytes(a, *f), ValueBytes(b, *f));
    std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(f->offset), std::min(n, Size - f->offset), true);
  }
  std::size_t others = 0;
  for (std::size_t i = 0; i < Size; ++i)
    if (a[i] != b[i] && !explained[i]) ++others;
  if (others != 0) std::cout << "other bytes differ: " << others << '\n';
  return differ || others != 0 ? kExitDiffer : 0;
}

int Diff(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError{};
  const std::string bytesA = ReadWhole(args[0]);
  const std::string bytesB = ReadWhole(args[1]);
  const Kind& ka = KindOfSize(bytesA.size(), args[0]);
  const Kind& kb = KindOfSize(bytesB.size(), args[1]);
  if (&ka != &kb) Fail(args[0] + " is a " + ka.label + ", " + args[1] + " is a " + kb.label);
  if (ka.size == kCallerRecordSize)
    return DiffBlocks(BlockOf<kCallerRecordSize>(bytesA), BlockOf<kCallerRecordSize>(bytesB), ka.fields);
  return DiffBlocks(BlockOf<kBbsConfigSize>(bytesA), BlockOf<kBbsConfigSize>(bytesB), ka.fields);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || std::find(args.begin(), args.end(), "--help") != args.end()) throw UsageError{};
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "write") return Write(args);
    if (command == "show") return Show(args);
    if (command == "diff") return Diff(args);
    throw UsageError{};
  } catch (const UsageError&) {
    std::cerr << kUsage;
  } catch (const Failure& f) {
    std::cerr << "bbsfiles: " << f.message << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bbsfiles: " << e.what() << '\n';
  }
  return kExitError;
}
