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
#include "platform/records/record_writer.h"

namespace {

using bbs_records::Failure;
using bbs_records::kExitDiffer;
using bbs_records::UsageError;

namespace fs = std::filesystem;
using namespace record_writer;

// The heading show puts before each conference record, and write looks for.
constexpr std::string_view kRecordHeading = "# conference record ";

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

std::string ReadRecordFile(const fs::path& path) {
  return ReadWhole(path.string(), kMostRecordBytes, "any BBS file");
}

// ---- write ----------------------------------------------------------------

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
  std::istringstream in(ReadWhole(path.string(), kMostDescriptionBytes, "a description"));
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

// A file that is one record.
std::string BuildRecord(const Kind& kind, const fs::path& path, bool fresh,
                        const std::vector<Assignment>& assignments) {
  std::string old;
  if (!fresh && fs::exists(path)) {
    old = ReadWhole(path.string(), kind.size, std::string("a ") + kind.label);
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
    file = ReadWhole(path.string(), kMostRecordBytes, ConferenceKind().base);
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
  for (const auto& [path, bytes] : files) CheckWritable(path.string());
  fs::create_directories(dir);
  for (const auto& [path, bytes] : files) {
    WriteWhole(path.string(), bytes);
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
