#include "platform/host/drop_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <span>

#include "platform/records/bbs_records.h"
#include "platform/records/record_layout.h"

namespace host {
namespace {

namespace cf = caller_field;
namespace bf = config_field;

// What a line holds, and so how it is read.
enum class LineKind {
  Text,           // a string field
  TextJoined,     // a string field's next word (first and last name on lines of their own)
  Number,         // a number field, held to the field's range
  Seconds,        // a number only taken back (DOOR.SYS's seconds left)
  Node,           // the node number
  CommType,       // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  Handle,         // DOOR32.SYS: the caller's descriptor
  Emulation,      // DOOR32.SYS: 0 ASCII, anything else takes ANSI
  PortWithColon,  // DOOR.SYS: COM0: local, COM1: to COM8:
  Port,           // DORINFO: COM0 local, COM1 to COM8
  GraphicsCode,   // DOOR.SYS: GR and RIP take ANSI, NG and 7E do not
  GraphicsFlag,   // DORINFO: 0 none, anything else takes ANSI (writers differ)
  LeadingNumber,  // DORINFO: "38400 BAUD,N,8,1"
};

// Which value the door may change goes back into the line.
enum class Back { None, SecurityLevel, MinutesLeft, SecondsLeft };

struct LineRow {
  int line;  // from 1
  LineKind kind;
  const RecordField* field;
  const char* what;  // for the error line
  Back back = Back::None;
};

constexpr LineRow kDoor32Lines[] = {
    {1, LineKind::CommType, nullptr, "the comm type (0 local, 1 serial, 2 telnet)"},
    {2, LineKind::Handle, nullptr, "the comm or socket handle"},
    {3, LineKind::Number, &cf::BaudRate, "the baud rate"},
    // The only name of the board the file gives: its BBS software's.
    {4, LineKind::Text, &bf::BoardName, "the BBS's name and version"},
    {6, LineKind::Text, &cf::UserName, "the user's real name"},
    {8, LineKind::Number, &cf::SecurityLevel, "the security level", Back::SecurityLevel},
    {9, LineKind::Number, &cf::MinutesLeft, "the minutes left", Back::MinutesLeft},
    {10, LineKind::Emulation, &cf::AnsiGraphics, "the emulation (0 ASCII, 1 ANSI, ...)"},
    {11, LineKind::Node, &cf::NodeNumber, "the node number"},
};

constexpr LineRow kDoorSysLines[] = {
    {1, LineKind::PortWithColon, nullptr, "the comm port (COM0: local, COM1: to COM8:)"},
    {2, LineKind::Number, &cf::BaudRate, "the baud rate"},
    {4, LineKind::Node, &cf::NodeNumber, "the node number"},
    {10, LineKind::Text, &cf::UserName, "the user's full name"},
    {11, LineKind::Text, &cf::Location, "where the user calls from"},
    {12, LineKind::Text, &cf::PhoneNumber, "the home phone"},
    {15, LineKind::Number, &cf::SecurityLevel, "the security level", Back::SecurityLevel},
    {16, LineKind::Number, &cf::TimesCalled, "the times on"},
    {17, LineKind::Text, &cf::LastDate, "the last date called"},
    {18, LineKind::Seconds, nullptr, "the seconds left", Back::SecondsLeft},
    {19, LineKind::Number, &cf::MinutesLeft, "the minutes left", Back::MinutesLeft},
    {20, LineKind::GraphicsCode, &cf::AnsiGraphics, "the graphics mode (GR, NG, 7E or RIP)"},
    {21, LineKind::Number, &cf::PageLength, "the page length"},
    {24, LineKind::Number, &cf::Conference, "the conference exited to the door from"},
    {28, LineKind::Number, &cf::Uploads, "the total uploads"},
    {29, LineKind::Number, &cf::Downloads, "the total downloads"},
    // The newer form's lines.
    {32, LineKind::Text, &cf::BirthDate, "the birth date"},
    {35, LineKind::Text, &bf::SysopName, "the sysop's name"},
    {45, LineKind::Text, &cf::LastTime, "the time of the last call"},
    {48, LineKind::Number, &cf::UploadKBytes, "the total K uploaded"},
    {49, LineKind::Number, &cf::DownloadKBytes, "the total K downloaded"},
    {50, LineKind::Text, &cf::Comment, "the user's comment"},
    {52, LineKind::Number, &cf::MessagesPosted, "the messages left"},
};

constexpr LineRow kDorInfoLines[] = {
    {1, LineKind::Text, &bf::BoardName, "the BBS's name"},
    {2, LineKind::Text, &bf::SysopName, "the sysop's first name"},
    {3, LineKind::TextJoined, &bf::SysopName, "the sysop's last name"},
    {4, LineKind::Port, nullptr, "the comm port (COM0 local, COM1 to COM8)"},
    {5, LineKind::LeadingNumber, &cf::BaudRate, "the speed (38400 BAUD,N,8,1)"},
    {7, LineKind::Text, &cf::UserName, "the user's first name"},
    {8, LineKind::TextJoined, &cf::UserName, "the user's last name"},
    {9, LineKind::Text, &cf::Location, "the user's location"},
    {10, LineKind::GraphicsFlag, &cf::AnsiGraphics, "the graphics (0 ASCII, 1 ANSI)"},
    {11, LineKind::Number, &cf::SecurityLevel, "the security level", Back::SecurityLevel},
    {12, LineKind::Number, &cf::MinutesLeft, "the minutes left", Back::MinutesLeft},
};

// What a written drop file holds on the lines no row reads: the user
// record number and the alias of DOOR32.SYS (the user's name); DOOR.SYS's
// parity, DTE rate, toggles, passwords, dates and limits as a BBS writes
// them for an ordinary caller; DORINFO's network type and FOSSIL flag.
constexpr const char* kDoor32Fill[] = {"", "", "", "", "1", "", "", "", "", "", ""};
constexpr const char* kDoorSysFill[] = {
    "",  "",  "8", "",         "N",     "Y", "N",    "Y",    "Y", "",  "",      "",         "",
    "",  "",  "",  "",         "",      "",  "",     "",     "N", "1", "",      "12/31/99", "1",
    "Z", "",  "",  "0",        "9999",  "",  "C:\\", "C:\\", "",  "",  "00:00", "Y",        "N",
    "Y", "7", "0", "01/01/80", "00:00", "",  "9999", "0",    "",  "",  "",      "0",        ""};
constexpr const char* kDorInfoFill[] = {"", "", "", "", "", "0", "", "", "", "", "", "", "-1"};
static_assert(std::size(kDoor32Fill) == 11 && std::size(kDoorSysFill) == 52 &&
              std::size(kDorInfoFill) == 13);

struct FormatRow {
  DropFormat format;
  const char* label;
  std::span<const LineRow> lines;
  int fewestLines;  // DOOR.SYS: the older 20-line form; the rest are read when there
  std::span<const char* const> fill;  // a written file's lines, where no row says
};

constexpr FormatRow kFormats[] = {
    {DropFormat::Door32, "DOOR32.SYS", kDoor32Lines, 11, kDoor32Fill},
    {DropFormat::DoorSys, "DOOR.SYS", kDoorSysLines, 20, kDoorSysFill},
    {DropFormat::DorInfo, "DORINFOn.DEF", kDorInfoLines, 12, kDorInfoFill},
};

const FormatRow& RowOf(DropFormat f) {
  for (const FormatRow& row : kFormats)
    if (row.format == f) return row;
  return kFormats[0];
}

constexpr int kMostNode = 255;  // the record's NodeNumber is a byte
constexpr int kMostPort = 8;
constexpr char kDosEof = 0x1A;

// A line's text and where it lies in the file, its end before CR LF or LF.
struct LineSpan {
  std::size_t begin;
  std::size_t end;
  std::string_view text;  // without trailing blanks
};

std::vector<LineSpan> SplitLines(std::string_view bytes) {
  std::vector<LineSpan> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t next = bytes.find('\n', at);
    std::size_t end = next == std::string_view::npos ? bytes.size() : next;
    if (end > at && bytes[end - 1] == '\r') --end;
    std::string_view text = bytes.substr(at, end - at);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    lines.push_back({at, end, text});
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  // A DOS writer's end-of-file mark is no line.
  if (!lines.empty() && lines.back().text == std::string_view(&kDosEof, 1)) lines.pop_back();
  return lines;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ParseInt(std::string_view text, long long& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "COM3" or "COM3:" (with the colon when `colon`): the port number, or -1.
int PortNumber(std::string_view text, bool colon) {
  const std::string u = Upper(text);
  std::string_view v = u;
  if (v.substr(0, 3) != "COM") return -1;
  v.remove_prefix(3);
  if (colon && !v.empty() && v.back() == ':') v.remove_suffix(1);
  long long n = -1;
  return ParseInt(v, n) && n >= 0 && n <= 99 ? static_cast<int>(n) : -1;
}

std::optional<DropFormat> FormatByName(std::string_view path) {
  const std::string name = Upper(BaseName(path));
  if (name == "DOOR32.SYS") return DropFormat::Door32;
  if (name == "DOOR.SYS") return DropFormat::DoorSys;
  if (name.starts_with("DORINFO") && name.ends_with(".DEF")) return DropFormat::DorInfo;
  return std::nullopt;
}

std::optional<DropFormat> FormatByContent(const std::vector<LineSpan>& lines) {
  const auto has = [&](std::size_t n) { return lines.size() >= n; };
  if (has(20) && PortNumber(lines[0].text, true) >= 0 && lines[0].text.ends_with(':'))
    return DropFormat::DoorSys;
  if (has(12) && PortNumber(lines[3].text, false) >= 0) return DropFormat::DorInfo;
  if (has(11) && lines[0].text.size() == 1 && lines[0].text[0] >= '0' && lines[0].text[0] <= '2')
    return DropFormat::Door32;
  return std::nullopt;
}

// DORINFO3.DEF is node 3's; without a number (or by another name), node 1's.
int DorInfoNode(std::string_view path) {
  const std::string name = Upper(BaseName(path));
  constexpr std::string_view kStem = "DORINFO";
  constexpr std::string_view kExtension = ".DEF";
  long long n = 0;
  if (!name.starts_with(kStem) || !name.ends_with(kExtension)) return 1;
  const std::string_view digits = std::string_view(name).substr(
      kStem.size(),
      name.size() - kStem.size() - std::min(name.size() - kStem.size(), kExtension.size()));
  return ParseInt(digits, n) && n >= 0 && n <= kMostNode ? static_cast<int>(n) : 1;
}

// The fields read so far, in the order first given; a joined word goes
// after its field's first one, with a blank between.
class FieldList {
 public:
  void Number(const RecordField& f, long long value) {
    const FieldRange r = RangeOf(f.kind);
    m_entries.push_back({&f, std::to_string(std::clamp(value, r.low, r.high))});
  }
  void Text(const RecordField& f, std::string_view text, bool joined) {
    if (joined)
      for (Entry& e : m_entries)
        if (e.field == &f) {
          if (!text.empty()) e.value += " " + std::string(text);
          return;
        }
    m_entries.push_back({&f, std::string(text)});
  }
  // As the records writer takes them; a text longer than its field's room
  // is cut there, as the BBS's own record would hold it.
  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (const Entry& e : m_entries) {
      std::string value = e.value;
      if (e.field->kind == FieldKind::String) {
        if (value.size() > e.field->chars) value.resize(e.field->chars);
        value = bbs_records::ValueText(value);
      }
      words.push_back(std::string(e.field->name) + "=" + value);
    }
    return words;
  }

 private:
  struct Entry {
    const RecordField* field;
    std::string value;
  };
  std::vector<Entry> m_entries;
};

std::string Where(std::string_view name, int line) {
  return std::string(name) + ":" + std::to_string(line) + ": ";
}

std::string Expected(std::string_view name, const LineRow& row, std::string_view text) {
  return Where(name, row.line) + "expected " + row.what + ", not '" + std::string(text) + "'";
}

std::string OutOfRange(std::string_view name, const LineRow& row, long long value, int low,
                       int high) {
  return Where(name, row.line) + row.what + " " + std::to_string(value) + " out of range " +
         std::to_string(low) + " to " + std::to_string(high);
}

// One line into the call; false with the error line.
bool ReadLine(std::string_view name, const LineRow& row, std::string_view text, DropCall& call,
              FieldList& fields, std::string& error) {
  long long n = 0;
  const auto number = [&]() {
    if (ParseInt(text, n)) return true;
    error = Expected(name, row, text);
    return false;
  };
  switch (row.kind) {
    case LineKind::Text: fields.Text(*row.field, text, false); return true;
    case LineKind::TextJoined: fields.Text(*row.field, text, true); return true;
    case LineKind::Number:
      if (!number()) return false;
      {
        const FieldRange r = RangeOf(row.field->kind);
        n = std::clamp(n, r.low, r.high);
      }
      fields.Number(*row.field, n);
      if (row.back == Back::SecurityLevel) call.back.securityLevel = static_cast<std::int32_t>(n);
      if (row.back == Back::MinutesLeft) call.back.minutesLeft = static_cast<std::int32_t>(n);
      return true;
    case LineKind::Seconds: return number();
    case LineKind::Node:
      if (!number()) return false;
      if (n < 0 || n > kMostNode) {
        error = OutOfRange(name, row, n, 0, kMostNode);
        return false;
      }
      call.node = static_cast<int>(n);
      fields.Number(*row.field, n);
      return true;
    case LineKind::CommType:
      if (!number()) return false;
      if (n < 0 || n > 2) {
        error = OutOfRange(name, row, n, 0, 2);
        return false;
      }
      call.line = n == 0 ? DropLine::Local : n == 1 ? DropLine::Serial : DropLine::Socket;
      return true;
    case LineKind::Handle:
      if (!number()) return false;
      if (n < 0 || n > std::numeric_limits<int>::max()) {
        error = OutOfRange(name, row, n, 0, std::numeric_limits<int>::max());
        return false;
      }
      call.handle = static_cast<int>(n);
      return true;
    case LineKind::Emulation:
      if (!number()) return false;
      fields.Number(*row.field, n != 0 ? 1 : 0);
      return true;
    case LineKind::PortWithColon:
    case LineKind::Port: {
      const int port = PortNumber(text, row.kind == LineKind::PortWithColon);
      if (port < 0) {
        error = Expected(name, row, text);
        return false;
      }
      if (port > kMostPort) {
        error = OutOfRange(name, row, port, 0, kMostPort);
        return false;
      }
      call.line = port == 0 ? DropLine::Local : DropLine::Port;
      call.port = port == 0 ? 1 : port;
      return true;
    }
    case LineKind::GraphicsCode: {
      const std::string code = Upper(text);
      if (code != "GR" && code != "NG" && code != "7E" && code != "RIP") {
        error = Expected(name, row, text);
        return false;
      }
      fields.Number(*row.field, code == "GR" || code == "RIP" ? 1 : 0);
      return true;
    }
    case LineKind::GraphicsFlag:
      if (!number()) return false;
      fields.Number(*row.field, n != 0 ? 1 : 0);
      return true;
    case LineKind::LeadingNumber: {
      std::size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
      if (digits == 0 || !ParseInt(text.substr(0, digits), n)) {
        error = Expected(name, row, text);
        return false;
      }
      fields.Number(*row.field, n);
      return true;
    }
  }
  return true;
}

}  // namespace

bool ParseDropFile(std::string_view name, std::string_view bytes, DropCall& call,
                   std::string& error) {
  const std::vector<LineSpan> lines = SplitLines(bytes);
  std::optional<DropFormat> format = FormatByName(name);
  if (!format) format = FormatByContent(lines);
  if (!format) {
    error = std::string(name) +
            ": not a drop file: neither its name nor its lines are those of a DOOR32.SYS, "
            "DOOR.SYS or DORINFOn.DEF";
    return false;
  }
  const FormatRow& row = RowOf(*format);
  if (lines.size() < static_cast<std::size_t>(row.fewestLines)) {
    error = std::string(name) + ": " + std::to_string(lines.size()) + " lines, where a " +
            row.label + " has at least " + std::to_string(row.fewestLines);
    return false;
  }
  DropCall read;
  read.format = *format;
  if (*format == DropFormat::DorInfo) read.node = DorInfoNode(name);
  FieldList fields;
  for (const LineRow& line : row.lines) {
    if (static_cast<std::size_t>(line.line) > lines.size()) break;
    if (!ReadLine(name, line, lines[static_cast<std::size_t>(line.line - 1)].text, read, fields,
                  error))
      return false;
  }
  read.fields = fields.Words();
  call = std::move(read);
  return true;
}

std::string DropFileText(const DropCall& call, const CallerRecordBlock& caller,
                         const BbsConfigBlock& config, std::string_view lineEnd) {
  const FormatRow& format = RowOf(call.format);
  std::vector<std::string> lines(format.fill.begin(), format.fill.end());
  const auto text = [&](const RecordField& f) {
    const bool own = std::find(kCallerFields, kCallerFields + kCallerFieldCount, &f) !=
                     kCallerFields + kCallerFieldCount;
    if (f.kind == FieldKind::String)
      return std::string(own ? RecordString(caller, f).View() : RecordString(config, f).View());
    return std::to_string(own ? RecordNumber(caller, f) : RecordNumber(config, f));
  };
  const bool local = call.line == DropLine::Local;
  const bool ansi = RecordNumber(caller, cf::AnsiGraphics) != 0;
  const std::string port = std::to_string(local ? 0 : call.port);
  for (const LineRow& row : format.lines) {
    std::string& line = lines[static_cast<std::size_t>(row.line - 1)];
    switch (row.kind) {
      case LineKind::Text: line = text(*row.field); break;
      case LineKind::TextJoined: {
        // A name on two lines: its first word, then the rest.
        std::string& first = lines[static_cast<std::size_t>(row.line - 2)];
        const std::size_t blank = first.find(' ');
        line = blank == std::string::npos ? std::string() : first.substr(blank + 1);
        if (blank != std::string::npos) first.resize(blank);
        break;
      }
      case LineKind::Number: line = text(*row.field); break;
      case LineKind::Seconds:
        line = std::to_string(RecordNumber(caller, cf::MinutesLeft) * 60);
        break;
      case LineKind::Node: line = std::to_string(call.node); break;
      case LineKind::CommType:
        line = local ? "0" : call.line == DropLine::Serial ? "1" : "2";
        break;
      case LineKind::Handle: line = std::to_string(local ? 0 : call.handle); break;
      case LineKind::Emulation:
      case LineKind::GraphicsFlag: line = ansi ? "1" : "0"; break;
      case LineKind::PortWithColon: line = "COM" + port + ":"; break;
      case LineKind::Port: line = "COM" + port; break;
      case LineKind::GraphicsCode: line = ansi ? "GR" : "NG"; break;
      case LineKind::LeadingNumber: line = text(*row.field) + " BAUD,N,8,1"; break;
    }
  }
  // DOOR32.SYS's alias line: the user's name, for want of another.
  if (call.format == DropFormat::Door32) lines[6] = lines[5];
  std::string out;
  for (const std::string& line : lines) out += line + std::string(lineEnd);
  return out;
}

std::string DropFileWrittenBack(std::string_view bytes, const DropCall& call, const DropBack& now) {
  const std::vector<LineSpan> lines = SplitLines(bytes);
  const bool securityChanged = now.securityLevel != call.back.securityLevel;
  const bool minutesChanged = now.minutesLeft != call.back.minutesLeft;
  // Each line that changes, and its new text; the rest are copied as they are.
  std::vector<std::pair<std::size_t, std::string>> changes;
  for (const LineRow& row : RowOf(call.format).lines) {
    const std::size_t index = static_cast<std::size_t>(row.line - 1);
    if (index >= lines.size()) continue;
    if (row.back == Back::SecurityLevel && securityChanged)
      changes.emplace_back(index, std::to_string(now.securityLevel));
    if (row.back == Back::MinutesLeft && minutesChanged)
      changes.emplace_back(index, std::to_string(now.minutesLeft));
    if (row.back == Back::SecondsLeft && minutesChanged)
      changes.emplace_back(index, std::to_string(static_cast<long long>(now.minutesLeft) * 60));
  }
  std::sort(changes.begin(), changes.end());
  std::string out;
  std::size_t copied = 0;
  for (const auto& [index, text] : changes) {
    out.append(bytes.substr(copied, lines[index].begin - copied));
    out += text;
    copied = lines[index].end;
  }
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace host
