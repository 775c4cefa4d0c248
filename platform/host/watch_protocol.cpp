#include "platform/host/watch_protocol.h"

#include <charconv>
#include <cstring>

namespace host::watch {
namespace {

constexpr std::size_t kScreenHead = 5;  // rows, cols, cursor column and row, flags
constexpr int kMostRows = 255, kMostCols = 255;

void PutU32(std::uint32_t v, std::string& out) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

// A field of a summary line: no tab or line end of its own.
std::string Field(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::uint8_t Clamp(int v, int high) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > high ? high : v);
}

}  // namespace

std::string SummaryLine(const Summary& s) {
  std::string line = kSummaryTag;
  line += '\t' + std::to_string(s.node) + '\t' + Field(s.caller) + '\t' +
          (s.minutesLeft < 0 ? std::string("-") : std::to_string(s.minutesLeft)) + '\t' +
          Field(s.started) + '\n';
  return line;
}

std::optional<Summary> ParseSummaryLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (fields.size() != 5 || fields[0] != kSummaryTag) return std::nullopt;
  Summary s;
  const auto number = [](std::string_view f, int& v) {
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    return ec == std::errc() && end == f.data() + f.size();
  };
  if (!number(fields[1], s.node)) return std::nullopt;
  s.caller = fields[2];
  if (fields[3] != "-" && !number(fields[3], s.minutesLeft)) return std::nullopt;
  s.started = fields[4];
  return s;
}

void AppendMessage(Message type, std::string_view payload, std::string& out) {
  out += static_cast<char>(type);
  PutU32(static_cast<std::uint32_t>(payload.size()), out);
  out.append(payload);
}

void AppendEnded(int exitCode, std::string& out) {
  std::string payload;
  PutU32(static_cast<std::uint32_t>(exitCode), payload);
  AppendMessage(Message::kEnded, payload, out);
}

void ScreenEncoder::Encode(const VideoFrame& frame, std::string& out) {
  if (frame.cells == nullptr || frame.rows <= 0 || frame.cols <= 0 || frame.rows > kMostRows ||
      frame.cols > kMostCols)
    return;
  const std::uint8_t flags = static_cast<std::uint8_t>((frame.cursorVisible ? kCursorVisible : 0) |
                                                       (frame.mono ? kMono : 0));
  const bool whole = frame.rows != m_rows || frame.cols != m_cols;
  const std::size_t rowBytes = static_cast<std::size_t>(frame.cols) * 2;
  std::string payload;
  payload += static_cast<char>(frame.rows);
  payload += static_cast<char>(frame.cols);
  payload += static_cast<char>(Clamp(frame.cursorCol, kMostCols));
  payload += static_cast<char>(Clamp(frame.cursorRow, kMostRows));
  payload += static_cast<char>(flags | (whole ? kWhole : 0));
  if (whole) {
    m_rows = frame.rows;
    m_cols = frame.cols;
    m_cells.assign(frame.cells, frame.cells + rowBytes * frame.rows);
  }
  bool changed =
      whole || frame.cursorCol != m_cursorCol || frame.cursorRow != m_cursorRow || flags != m_flags;
  for (int r = 0; r < frame.rows; ++r) {
    const std::uint8_t* now = frame.cells + rowBytes * r;
    std::uint8_t* last = m_cells.data() + rowBytes * r;
    if (!whole && std::memcmp(now, last, rowBytes) == 0) continue;
    std::memcpy(last, now, rowBytes);
    payload += static_cast<char>(r);
    payload.append(reinterpret_cast<const char*>(now), rowBytes);
    changed = true;
  }
  m_cursorCol = frame.cursorCol;
  m_cursorRow = frame.cursorRow;
  m_flags = flags;
  if (changed) AppendMessage(Message::kScreen, payload, out);
}

bool MessageReader::Next(Message& type, std::string& payload) {
  if (m_broken || m_buffer.size() < kHeaderBytes) return false;
  const std::uint32_t length = GetU32(m_buffer.data() + 1);
  if (length > kMaxMessageBytes) {
    m_broken = true;
    return false;
  }
  if (m_buffer.size() < kHeaderBytes + length) return false;
  type = static_cast<Message>(m_buffer[0]);
  payload.assign(m_buffer, kHeaderBytes, length);
  m_buffer.erase(0, kHeaderBytes + length);
  return true;
}

bool WatchedScreen::Apply(std::string_view p) {
  if (p.size() < kScreenHead) return false;
  const int rows = static_cast<std::uint8_t>(p[0]), cols = static_cast<std::uint8_t>(p[1]);
  const std::uint8_t flags = static_cast<std::uint8_t>(p[4]);
  if (rows == 0 || cols == 0) return false;
  const bool whole = (flags & kWhole) != 0;
  if (!whole && (rows != m_rows || cols != m_cols)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(cols) * 2;
  std::string_view body = p.substr(kScreenHead);
  if (body.size() % (rowBytes + 1) != 0) return false;
  for (std::size_t at = 0; at < body.size(); at += rowBytes + 1)
    if (static_cast<std::uint8_t>(body[at]) >= rows) return false;
  if (whole) {
    m_rows = rows;
    m_cols = cols;
    m_cells.assign(rowBytes * rows, 0);
  }
  for (std::size_t at = 0; at < body.size(); at += rowBytes + 1) {
    const int r = static_cast<std::uint8_t>(body[at]);
    std::memcpy(m_cells.data() + rowBytes * r, body.data() + at + 1, rowBytes);
  }
  m_cursorCol = static_cast<std::uint8_t>(p[2]);
  m_cursorRow = static_cast<std::uint8_t>(p[3]);
  m_flags = flags;
  return true;
}

VideoFrame WatchedScreen::Frame() const {
  VideoFrame f;
  f.cells = m_cells.data();
  f.rows = m_rows;
  f.cols = m_cols;
  f.cursorCol = m_cursorCol;
  f.cursorRow = m_cursorRow;
  f.cursorVisible = (m_flags & kCursorVisible) != 0;
  f.mono = (m_flags & kMono) != 0;
  return f;
}

}  // namespace host::watch
