// The record files a door reads, as the BBS stand-ins write, show and
// compare them: the two per-node ones (PCEDOOR.DA<N>, EXPRESS.CF<N>),
// BBS.DAT and CONFER.CFG. Each call takes bbsfiles' own arguments and
// prints what bbsfiles prints on `out`.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace bbs_records {

// Exit codes of a diff, and of any failure.
inline constexpr int kExitDiffer = 1;
inline constexpr int kExitError = 2;

// A failure with the message to show, or arguments that need the usage text.
struct Failure {
  std::string message;
};
struct UsageError {};

// bbsfiles write, show and diff; each throws Failure or UsageError.
int Write(const std::vector<std::string>& args, std::ostream& out);
int Show(const std::vector<std::string>& args, std::ostream& out);
int Diff(const std::vector<std::string>& args, std::ostream& out);

// DIR/PCEDOOR.DA<node> and DIR/EXPRESS.CF<node> as write --fresh makes
// them with these Field=Value fields; throws Failure. Uses no stream, so
// the door's start-up can link it without the streams' start-up cost.
void WriteFreshNodeRecords(const std::string& dir, int node,
                           const std::vector<std::string>& fields);

// A string as a Field=Value's value text: what write reads back as exactly
// these bytes.
std::string ValueText(std::string_view value);

// A whole record file, refused if it is no regular file or too large.
std::string ReadRecordFile(const std::string& path);
// The fields that differ between two files' bytes, known by their names
// and sizes as diff knows them; kExitDiffer when any does.
int DiffContents(const std::string& nameA, const std::string& bytesA, const std::string& nameB,
                 const std::string& bytesB, std::ostream& out);

}  // namespace bbs_records
