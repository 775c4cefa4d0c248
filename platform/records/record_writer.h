// The records writer: the kinds of record file, a field's value text read
// and shown, assignments applied to a record's bytes, and whole files read
// and written as only regular files may be. bbsfiles, bbsnode and the
// drop-file start-up all write records through these. No stream is used
// here, so a door that links the writer carries no stream's start-up.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/records/bbs_records.h"
#include "platform/records/record_layout.h"

namespace record_writer {

[[noreturn]] void Fail(std::string message);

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

// Built on first use: the tables live in another translation unit.
const std::array<Kind, 4>& Kinds();
const Kind& ConferenceKind();
std::string WholeRecordsMessage(const std::string& file, std::size_t size);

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

std::vector<const RecordField*> InOffsetOrder(Fields fields);
bool SameName(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);

std::string Reason(int error);
void RefuseIfNotRegular(const std::string& name, const struct stat& st);
int OpenRegular(const std::string& name, int flags);
// A whole file of at most `most` bytes; what is larger is no file of `what`.
std::string ReadWhole(const std::string& name, std::size_t most, const std::string& what);
// A file about to be written over: if it is there, it must be a regular file.
void CheckWritable(const std::string& path);
void WriteWhole(const std::string& name, const std::string& bytes);

template <std::size_t Size>
std::array<std::uint8_t, Size> BlockOf(const std::string& bytes) {
  std::array<std::uint8_t, Size> b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), Size), b.begin());
  return b;
}

std::string ShownString(std::string_view s);
template <std::size_t Size>
std::string ShownValue(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  if (f.kind == FieldKind::String) return ShownString(RecordString(b, f).View());
  return std::to_string(RecordNumber(b, f));
}

std::string ParseString(std::string_view v, const std::string& where);
std::int32_t ParseNumber(const RecordField& f, std::string_view v, const std::string& where);

struct Assignment {
  const Kind* kind;
  const RecordField* field;
  std::string value;  // trimmed, still escaped
  std::string where;  // "file:line" or "argument", for messages
};

Assignment Resolve(std::string_view text, const std::string& origin);
// One record's bytes (zeros past what is given) with the kind's assignments set.
std::string Edited(const Kind& kind, const std::string& record,
                   const std::vector<Assignment>& assignments);

}  // namespace record_writer
