// The record files as bbsfiles writes, shows and compares them, and as the
// platform start-up and bbsnode write them through the same code. Field names, offsets and kinds
// come from the records' own layout tables, which the kit reads through too, so the tools, the
// platform and the door can never disagree.
#include "platform/records/bbs_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/pc_text.h"
#include "platform/records/record_layout.h"

namespace {

using bbs_records::Failure;
using bbs_records::kExitDiffer;
using bbs_records::UsageError;

namespace fs = std::filesystem;

[[noreturn]] void Fail(std::string message) { throw Failure{std::move(message)}; }

using Fields = std::span<const RecordField* const>;

struct Kind {
  const char* label;
  const char* only;  // the --only word; empty for the board's files
  const char* base;  // file name, before the node number for a node's file
  std::size_t size;  // of one record
  Fields fields;
  const char* option;  // the write option for a board's file; empty for a node's
};

enum KindIndex { kDropKind, kConfigKind, kStatsKind, kConferenceKind };

// Built on first use: the tables live in other translation units.
const std::array<Kind, 4>& Kinds() {
  static const std::array<Kind, 4> kinds{{
      {"drop file", "caller", "PCEDOOR.DA", kCallerRecordSize,
       Fields(kCallerFields, kCallerFieldCount), ""},
      {"configuration", "config", "EXPRESS.CF", kBbsConfigSize,
       Fields(kConfigFields, kConfigFieldCount), ""},
      {"statistics file", "", "BBS.DAT", kBbsStatsRecordSize,
       Fields(kStatsFields, kStatsFieldCount), "--stats"},
      {"conference file", "", "CONFER.CFG", kConferenceRecordSize,
       Fields(kConferenceFields, kConferenceFieldCount), "--conference"},
  }};
  return kinds;
}

const Kind& ConferenceKind() { return Kinds()[kConferenceKind]; }

// The heading show puts before each conference record, and write looks for.
constexpr std::string_view kRecordHeading = "# conference record ";

std::string WholeRecordsMessage(const std::string& file, std::size_t size) {
  return file + ": not a conference file: size " + std::to_string(size) +
         ", not a whole number of " + std::to_string(kConferenceRecordSize) + "-byte records";
}

// The kit's accessors work on fixed-size blocks, so each piece of work is
// instantiated for the record size of its kind.
template <class F>
decltype(auto) ForSize(const Kind& k, F&& f) {
  switch (k.size) {
    case kCallerRecordSize: return f(std::integral_constant<std::size_t, kCallerRecordSize>{});
    case kBbsConfigSize: return f(std::integral_constant<std::size_t, kBbsConfigSize>{});
    case kBbsStatsRecordSize: return f(std::integral_constant<std::size_t, kBbsStatsRecordSize>{});
    case kConferenceRecordSize:
      return f(std::integral_constant<std::size_t, kConferenceRecordSize>{});
  }
  Fail(std::string(k.label) + ": no block of size " + std::to_string(k.size));
}

std::vector<const RecordField*> InOffsetOrder(Fields fields) {
  std::vector<const RecordField*> v(fields.begin(), fields.end());
  std::stable_sort(v.begin(), v.end(), [](const RecordField* a, const RecordField* b) {
    return a->offset < b->offset;
  });
  return v;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// CONFER.CFG has no size of its own, so it goes by its name; the single
// record files go by their sizes, which all differ.
const Kind& KindOf(const std::string& file, std::size_t size) {
  if (SameName(fs::path(file).filename().string(), ConferenceKind().base)) {
    if (size % kConferenceRecordSize != 0) Fail(WholeRecordsMessage(file, size));
    return ConferenceKind();
  }
  for (const Kind& k : Kinds())
    if (&k != &ConferenceKind() && k.size == size) return k;
  Fail(file + ": not a drop file or configuration: size " + std::to_string(size) + " (nor " +
       Kinds()[kStatsKind].base + ", " + std::to_string(kBbsStatsRecordSize) + " bytes; " +
       ConferenceKind().base + " is known by its name)");
}

// The most any file of the tool can hold: CONFER.CFG's 256 records (a
// conference number is a byte) outweigh any single record; show's text of
// all of them, a description, stays well under a megabyte.
constexpr std::size_t kMostRecordBytes = 256 * kConferenceRecordSize;
constexpr std::size_t kMostDescriptionBytes = 1 << 20;

std::string Reason(int error) { return std::strerror(error); }

// Only a regular file is read or written: a FIFO would block for ever and a
// device might never end, so neither is even opened; O_NONBLOCK and a second
// look cover one put in its place meanwhile.
void RefuseIfNotRegular(const std::string& name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) Fail(name + ": is a directory");
  if (!S_ISREG(st.st_mode)) Fail(name + ": not a regular file");
}

int OpenRegular(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name + ": cannot open: " + Reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(name + ": not a regular file");
  }
  return fd;
}

// A whole file of at most `most` bytes; what is larger is no file of `what`.
std::string ReadWhole(const fs::path& path, std::size_t most, const std::string& what) {
  const std::string name = path.string();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) Fail(name + ": cannot open: " + Reason(errno));
  RefuseIfNotRegular(name, st);
  const int fd = OpenRegular(name, O_RDONLY);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      Fail(name + ": read error: " + Reason(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > most) {
      ::close(fd);
      Fail(name + ": larger than " + what + " can be (" + std::to_string(most) + " bytes)");
    }
  }
  ::close(fd);
  return bytes;
}

std::string ReadRecordFile(const fs::path& path) {
  return ReadWhole(path, kMostRecordBytes, "any BBS file");
}

// A file about to be written over: if it is there, it must be a regular file.
void CheckWritable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.string().c_str(), &st) == 0) RefuseIfNotRegular(path.string(), st);
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  const std::string name = path.string();
  const int fd = OpenRegular(name, O_WRONLY | O_CREAT | O_TRUNC);
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      Fail(name + ": write error: " + Reason(error));
    }
    put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail(name + ": write error: " + Reason(errno));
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
    if (c == kEsc) {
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
  if (out.empty() || out.front() == ' ' || out.back() == ' ' || out.front() == '"')
    out = '"' + out + '"';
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
      case 'e': out += kEsc; break;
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
    case FieldKind::Int16:
      return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldKind::Word: return {0, std::numeric_limits<std::uint16_t>::max()};
    case FieldKind::Int32:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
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
  if (ec == std::errc::result_out_of_range)
    Fail(where + ": " + std::string(v) + " out of range " + range);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
    if (f.kind == FieldKind::Flag)
      Fail(where + ": '" + std::string(v) + "' is not 0/1/yes/no/true/false");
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
      if (SameName(name, f->name))
        return {&k, f, Trim(text.substr(eq + 1)), origin + ": " + f->name};
  Fail(origin + ": unknown field " + name);
}

// The record number of a heading line, or -1 for any other line. A heading
// whose number is no record's is an error, not a comment: taken for one, the
// lines under it would change the record before it.
int HeadingRecord(std::string_view line, const std::string& where) {
  if (!line.starts_with(kRecordHeading)) return -1;
  line.remove_prefix(kRecordHeading.size());
  long long record = -1;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), record);
  if (ec != std::errc() || end != line.data() + line.size() || record < 0 || record > 255)
    Fail(where + ": '" + std::string(line) + "' is not a conference record 0 to 255");
  return static_cast<int>(record);
}

// With a record given, a description holding several conference records, as
// show prints CONFER.CFG, gives only that record's part (and any lines before
// the first heading), so show's text can be written back record by record.
void ReadDescription(const fs::path& path, int record, std::vector<Assignment>& out) {
  std::istringstream in(ReadWhole(path, kMostDescriptionBytes, "a description"));
  std::string line;
  int part = -1;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t = Trim(line);
    const std::string where = path.string() + ":" + std::to_string(number);
    if (record >= 0) {
      if (const int heading = HeadingRecord(t, where); heading >= 0) part = heading;
    }
    if (t.empty() || t.front() == '#' || (part >= 0 && part != record)) continue;
    out.push_back(Resolve(line, where));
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
    Fail(a.where + ": " + std::to_string(s.size()) + " characters, room for " +
         std::to_string(f.chars));
  SetRecordString(b, f, String255(s));
}

// One record's bytes (zeros past what is given) with the kind's assignments set.
std::string Edited(const Kind& kind, const std::string& record,
                   const std::vector<Assignment>& assignments) {
  return ForSize(kind, [&](auto size) {
    auto b = BlockOf<decltype(size)::value>(record);
    for (const Assignment& a : assignments)
      if (a.kind == &kind) Apply(b, a);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  });
}

// A file that is one record.
std::string BuildRecord(const Kind& kind, const fs::path& path, bool fresh,
                        const std::vector<Assignment>& assignments) {
  std::string old;
  if (!fresh && fs::exists(path)) {
    old = ReadWhole(path, kind.size, std::string("a ") + kind.label);
    if (old.size() != kind.size)
      Fail(path.string() + ": not a " + kind.label + ": size " + std::to_string(old.size()) +
           " (--fresh replaces it)");
  }
  return Edited(kind, old, assignments);
}

// CONFER.CFG with one record set: the other records are the BBS's and stay
// as they are, so --fresh clears only this one, and a file of broken size is
// never replaced.
std::string BuildConferenceFile(const fs::path& path, std::size_t record, bool fresh,
                                const std::vector<Assignment>& assignments) {
  const std::size_t size = kConferenceRecordSize;
  std::string file;
  if (fs::exists(path)) {
    file = ReadWhole(path, kMostRecordBytes, ConferenceKind().base);
    if (file.size() % size != 0) Fail(WholeRecordsMessage(path.string(), file.size()));
  }
  if (file.size() < (record + 1) * size) file.resize((record + 1) * size, '\0');
  const std::string old = fresh ? std::string() : file.substr(record * size, size);
  file.replace(record * size, size, Edited(ConferenceKind(), old, assignments));
  return file;
}

int ParseIndex(const std::string& option, const std::string& text, const char* what) {
  int n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > 255)
    Fail(option + " " + text + ": not a " + what + " 0 to 255");
  return n;
}

int Write(const std::vector<std::string>& args, std::ostream& out) {
  std::string dir;
  std::string from;
  std::string only;
  std::string node;
  std::string conference;
  bool stats = false;
  bool fresh = false;
  std::vector<std::string> pairs;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{};
      return args[++i];
    };
    // DIR is the first argument that is not an option, whatever it holds
    // (an "=" too); every one after it is a Field=Value.
    if (!options || !a.starts_with("--")) {
      if (dir.empty())
        dir = a;
      else
        pairs.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--node") {
      node = value();
    } else if (a == "--from") {
      from = value();
    } else if (a == "--only") {
      only = value();
    } else if (a == "--fresh") {
      fresh = true;
    } else if (a == "--stats") {
      stats = true;
    } else if (a == "--conference") {
      conference = value();
    } else {
      throw UsageError{};
    }
  }
  // The board's files belong to no node, and hold one kind each.
  const Kind* board = nullptr;
  if (stats && !conference.empty()) Fail("--stats and --conference: one file at a time");
  if (stats) board = &Kinds()[kStatsKind];
  if (!conference.empty()) board = &ConferenceKind();
  if (dir.empty() || (node.empty() && board == nullptr)) throw UsageError{};
  if (board != nullptr && !node.empty())
    Fail("--node " + node + ": " + board->base + " is the board's, not a node's (" + board->option +
         ")");
  if (board != nullptr && !only.empty())
    Fail("--only " + only + ": picks a node's file, not " + board->base);
  const int record =
      conference.empty() ? -1 : ParseIndex("--conference", conference, "record number");
  const int nodeNumber = board != nullptr ? -1 : ParseIndex("--node", node, "node number");
  if (!only.empty() && only != "caller" && only != "config")
    Fail("--only " + only + ": caller or config");

  std::vector<Assignment> assignments;
  if (!from.empty()) ReadDescription(from, record, assignments);
  for (const std::string& p : pairs) assignments.push_back(Resolve(p, "argument"));
  for (const Assignment& a : assignments) {
    const Kind& k = *a.kind;
    if (board != nullptr && &k != board)
      Fail(a.where + ": belongs to the " + k.label + ", not to " + board->base + " (" +
           board->option + ")");
    if (board == nullptr && *k.option != '\0')
      Fail(a.where + ": belongs to " + k.base + ", which needs " + k.option);
    if (!only.empty() && only != k.only)
      Fail(a.where + ": belongs to the " + k.label + ", which --only " + only + " leaves alone");
  }

  // Every record is built and checked before any file is touched.
  std::vector<std::pair<fs::path, std::string>> files;
  if (board == &ConferenceKind()) {
    const fs::path path = fs::path(dir) / board->base;
    files.emplace_back(
        path, BuildConferenceFile(path, static_cast<std::size_t>(record), fresh, assignments));
  } else if (board != nullptr) {
    const fs::path path = fs::path(dir) / board->base;
    files.emplace_back(path, BuildRecord(*board, path, fresh, assignments));
  } else {
    for (const Kind& k : Kinds()) {
      if (*k.option != '\0' || (!only.empty() && only != k.only)) continue;
      const fs::path path = fs::path(dir) / (k.base + std::to_string(nodeNumber));
      files.emplace_back(path, BuildRecord(k, path, fresh, assignments));
    }
  }
  for (const auto& [path, bytes] : files) CheckWritable(path);
  fs::create_directories(dir);
  for (const auto& [path, bytes] : files) {
    WriteWhole(path, bytes);
    out << "wrote " << path.string();
    if (record >= 0) out << " record " << record;
    out << '\n';
  }
  return 0;
}

// ---- show and diff ------------------------------------------------------------

void ShowRecord(const Kind& k, const std::string& record, std::ostream& out) {
  ForSize(k, [&](auto size) {
    const auto b = BlockOf<decltype(size)::value>(record);
    for (const RecordField* f : InOffsetOrder(k.fields))
      out << f->name << " = " << ShownValue(b, *f) << '\n';
  });
}

int Show(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) throw UsageError{};
  const std::string bytes = ReadRecordFile(args[0]);
  const Kind& k = KindOf(args[0], bytes.size());
  if (&k != &ConferenceKind()) {
    ShowRecord(k, bytes, out);
    return 0;
  }
  for (std::size_t r = 0; r * k.size < bytes.size(); ++r) {
    out << kRecordHeading << r << '\n';
    ShowRecord(k, bytes.substr(r * k.size, k.size), out);
  }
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
bool DiffBlocks(const std::array<std::uint8_t, Size>& a, const std::array<std::uint8_t, Size>& b,
                Fields fields, const std::string& prefix, std::ostream& out) {
  // Bytes a field line accounts for; any other differing byte, garbage in
  // a string's room included, is only counted.
  std::vector<bool> explained(Size, false);
  bool differ = false;
  for (const RecordField* f : InOffsetOrder(fields)) {
    const std::string va = ShownValue(a, *f);
    const std::string vb = ShownValue(b, *f);
    if (va == vb) continue;
    differ = true;
    out << prefix << f->name << ": " << va << " -> " << vb << '\n';
    const std::size_t n = std::max(ValueBytes(a, *f), ValueBytes(b, *f));
    std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(f->offset),
                std::min(n, Size - f->offset), true);
  }
  std::size_t others = 0;
  for (std::size_t i = 0; i < Size; ++i)
    if (a[i] != b[i] && !explained[i]) ++others;
  if (others != 0) out << prefix << "other bytes differ: " << others << '\n';
  return differ || others != 0;
}

bool DiffRecords(const Kind& k, const std::string& a, const std::string& b,
                 const std::string& prefix, std::ostream& out) {
  return ForSize(k, [&](auto size) {
    constexpr std::size_t Size = decltype(size)::value;
    return DiffBlocks(BlockOf<Size>(a), BlockOf<Size>(b), k.fields, prefix, out);
  });
}

}  // namespace

namespace bbs_records {

int Write(const std::vector<std::string>& args, std::ostream& out) { return ::Write(args, out); }
int Show(const std::vector<std::string>& args, std::ostream& out) { return ::Show(args, out); }

std::string ReadRecordFile(const std::string& path) { return ::ReadRecordFile(path); }
std::string ValueText(std::string_view value) { return ShownString(value); }

int DiffContents(const std::string& nameA, const std::string& bytesA, const std::string& nameB,
                 const std::string& bytesB, std::ostream& out) {
  const Kind& ka = KindOf(nameA, bytesA.size());
  const Kind& kb = KindOf(nameB, bytesB.size());
  if (&ka != &kb) Fail(nameA + " is a " + ka.label + ", " + nameB + " is a " + kb.label);
  if (&ka != &ConferenceKind()) return DiffRecords(ka, bytesA, bytesB, "", out) ? kExitDiffer : 0;

  // Records only one file has are counted, not listed field by field.
  const std::size_t countA = bytesA.size() / ka.size;
  const std::size_t countB = bytesB.size() / ka.size;
  bool differ = countA != countB;
  if (differ) out << "records: " << countA << " -> " << countB << '\n';
  for (std::size_t r = 0; r < std::min(countA, countB); ++r)
    differ |=
        DiffRecords(ka, bytesA.substr(r * ka.size, ka.size), bytesB.substr(r * ka.size, ka.size),
                    "record " + std::to_string(r) + ": ", out);
  return differ ? kExitDiffer : 0;
}

int Diff(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 2) throw UsageError{};
  return DiffContents(args[0], ReadRecordFile(args[0]), args[1], ReadRecordFile(args[1]), out);
}

}  // namespace bbs_records
