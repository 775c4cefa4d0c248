// A line with ",utf8": what the kit sends reaches a plain UTF-8 xterm
// (libvterm with none of the caller harness's adjustments) as the PC
// console shows it, and the caller's UTF-8 reaches the kit as CP437.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/ansi_emulator.h"
#include "kit/interact/door_input.h"
#include "platform/console.h"
#include "platform/host/bridges.h"
#include "platform/host/line_charset.h"
#include "platform/host/telnet.h"
#include "platform/pc/host_line.h"
#include "tests/door_process.h"
#include "tests/line_peers.h"
#include "tests/remote_board.h"
#include "tests/virtual_pc.h"

#ifdef MIRAVELT_HAVE_VTERM
#include "tests/caller_terminal.h"
#include "tests/sysop_screen.h"
#endif

namespace {

// A ",utf8" line over a socket pair: the kit's side is the line, the
// caller's the other end.
struct Utf8Line {
  explicit Utf8Line(const std::string& options = ",raw,utf8") {
    auto [mine, theirs] = peers::SocketPair();
    caller = std::move(theirs);
    binding = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + options);
    kept = std::move(mine);  // the line works on its own copy
  }
  host::Line& line() { return *binding.line; }
  // The kit's bytes out, and what the caller has received meanwhile.
  std::string Send(std::string_view bytes) {
    for (char c : bytes) line().Send(static_cast<std::uint8_t>(c));
    std::string got;
    char buffer[1 << 16];
    for (;;) {
      const bool all = line().Drain(0);
      for (ssize_t n; (n = recv(caller.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
      if (all) return got;
    }
  }
  peers::Fd kept, caller;
  host::LineBinding binding;
};

// ---- the caller's keys --------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string typed;  // UTF-8, as the caller's terminal sends it
  std::string kit;    // CP437, as the kit reads it
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const KeyCase kKeys[] = {
    {"ascii", "Hello, 1-2-3!\r", "Hello, 1-2-3!\r"},
    {"controls", "\b\t\x7f\x03", "\b\t\x7f\x03"},
    {"accentedLetters", "\xc3\xa9 \xc3\xbc \xc3\x9f \xc3\xb1 \xc3\x89", "\x82 \x81 \xe1 \xa4 \x90"},
    {"boxDrawingAndBlocks", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\x88\xe2\x96\x91", "\xc9\xcd\xbb\xdb\xb0"},
    {"noBreakSpaceIsFF", "\xc2\xa0", "\xff"},
    {"notInCp437", "\xe2\x82\xac \xc3\xbe \xe4\xb8\xad", "? ? ?"},
    {"fourByteEmoji", "a\xf0\x9f\x98\x80z", "a?z"},
    // The glyphs of control codes stay glyphs: a pasted note is no Enter.
    {"controlGlyphs", "\xe2\x99\xaa\xe2\x98\xba\xe2\x8c\x82", "???"},
    {"loneContinuation", "a\x80z\xbf", "a?z?"},
    {"cutShortByAscii", "\xc3z\xe2\x95z\xf0\x9f\x98z", "?z?z?z"},
    {"cutShortByALead", "\xc3\xc3\xa9", "?\x82"},
    {"overlongSlash", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf/", "???" "/"},
    {"overlongNul", "\xc0\x80z", "?z"},
    {"fiveAndSixByteForms", "\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80z", "??z"},
    {"surrogateAndPastUnicode", "\xed\xa0\x80\xf4\x90\x80\x80z", "??z"},
    {"feAndFf", "\xfe\xffz", "??z"},
};
// clang-format on

class Utf8KeyTable : public ::testing::TestWithParam<KeyCase> {};

// Whole, and split at every byte: a character across two reads is still
// one character.
TEST_P(Utf8KeyTable, ReachTheKitAsCp437) {
  const KeyCase& c = GetParam();
  {
    host::Utf8Reader r;
    std::string out;
    r.Read(reinterpret_cast<const std::uint8_t*>(c.typed.data()), c.typed.size(), out);
    EXPECT_EQ(out, c.kit) << "whole";
  }
  for (std::size_t cut = 1; cut < c.typed.size(); ++cut) {
    host::Utf8Reader r;
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.typed.data());
    r.Read(bytes, cut, out);
    r.Read(bytes + cut, c.typed.size() - cut, out);
    EXPECT_EQ(out, c.kit) << "split after " << cut;
  }
  // And through the line, each byte a write of its own.
  Utf8Line l;
  for (char b : c.typed) ASSERT_TRUE(peers::WriteAll(l.caller.get(), std::string(1, b)));
  EXPECT_EQ(peers::ReceiveFromLine(l.line(), c.kit.size()), c.kit);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8KeyTable, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte of CP437 from 128 on is typed as its glyph and comes back.
TEST(Utf8Keys, EveryHighByteRoundTrips) {
  std::string typed, want;
  for (int b = 128; b < 256; ++b) {
    host::AppendGlyphUtf8(typed, static_cast<std::uint8_t>(b));
    want += static_cast<char>(b);
  }
  host::Utf8Reader r;
  std::string out;
  r.Read(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out);
  EXPECT_EQ(out, want);
}

std::string AsUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) return s += static_cast<char>(c), s;
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// The rules again, written plainly, for random input.
std::string ReferenceDecode(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  const auto cont = [&](std::size_t k) {
    return k < in.size() && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80;
  };
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const int length = b >= 0xFE   ? 0
                       : b >= 0xFC ? 6
                       : b >= 0xF8 ? 5
                       : b >= 0xF0 ? 4
                       : b >= 0xE0 ? 3
                       : b >= 0xC0 ? 2
                                   : 0;
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    std::uint32_t code = b & (0x7Fu >> length);
    int k = 1;
    for (; k < length && cont(i + static_cast<std::size_t>(k)); ++k)
      code = code << 6 | (static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    if (k < length && i + static_cast<std::size_t>(k) >= in.size()) break;  // still to come
    i += static_cast<std::size_t>(k);
    if (k < length) {
      out += '?';
      continue;
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = length <= 4 && code >= smallest[length] && code <= 0x10FFFF &&
                       (code < 0xD800 || code > 0xDFFF);
    const std::uint8_t byte = valid ? host::UnicodeToCp437(code) : 0;
    out += byte ? static_cast<char>(byte) : '?';
  }
  return out;
}

// Ten megabytes of random bytes, half of them well-formed characters,
// through a line in reads of random sizes: exactly what the rules say, and
// the line holds no more than its buffers.
TEST(Utf8Keys, TenMegabytesOfRandomBytes) {
  std::mt19937 random(23);
  std::string input;
  constexpr std::size_t kSize = 10u << 20;
  input.reserve(kSize + 8);
  while (input.size() < kSize) {
    if (random() % 2) {
      input += static_cast<char>(random() & 0xFF);
    } else {
      // A real character: ASCII, Latin-1, box drawing or beyond the BMP.
      const char32_t picks[] = {U'a', U'é', U'╬', U'█', U'€', U'😀', U'ß', U'\r'};
      input += AsUtf8(picks[random() % std::size(picks)]);
    }
  }
  const std::string want = ReferenceDecode(input);

  Utf8Line l;
  std::string got;
  got.reserve(want.size());
  std::size_t sent = 0, mostAtOnce = 0;
  while (got.size() < want.size()) {
    if (sent < input.size()) {
      const std::size_t n = std::min<std::size_t>(1 + random() % 3000, input.size() - sent);
      const ssize_t w = write(l.caller.get(), input.data() + sent, n);
      if (w > 0) sent += static_cast<std::size_t>(w);
    }
    l.line().Pump(peers::NowMicros(), host::PumpAt::Release);
    const std::string taken = peers::Take(l.line());
    mostAtOnce = std::max(mostAtOnce, taken.size());
    got += taken;
    if (sent == input.size() && taken.empty() &&
        !peers::PumpUntil(
            l.line(),
            [&] {
              std::uint8_t b;
              return l.line().Peek(b);
            },
            500))
      break;
  }
  // What the line holds for the kit stays within its receive buffer.
  EXPECT_LE(mostAtOnce, 16u * 1024);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
}

// ---- the same at DoorGetKey ---------------------------------------------------

// A remote call whose COM1 is a ",utf8" line over a socket pair, the
// caller writing from a thread of its own.
struct Utf8Call {
  explicit Utf8Call(const std::string& options = ",raw,utf8") {
    auto [door, caller] = peers::SocketPair();
    callerEnd = std::move(caller);
    board.uarts = {UartOn(std::make_shared<HostSerialLine>(
        host::BindLine("COM1", "fd:" + std::to_string(door.get()) + options).line))};
    doorEnd = std::move(door);
  }
  // The keys DoorGetKey returns while the caller types `typed`.
  std::string Keys(const std::string& typed, std::size_t count, bool byteByByte) {
    VirtualPc pc(board.Options());
    std::atomic<bool> done{false};
    std::thread typist([&] {
      if (!byteByByte) {
        peers::WriteAll(callerEnd.get(), typed, 60'000);
      } else {
        for (char b : typed) {
          peers::WriteAll(callerEnd.get(), std::string(1, b));
          usleep(1000);
        }
      }
      // A door that stops reading short of the keys is ended by the
      // caller hanging up, not waited for.
      const std::uint64_t end = peers::NowMicros() + 30'000'000;
      while (!done && peers::NowMicros() < end) usleep(10'000);
      if (!done) shutdown(callerEnd.get(), SHUT_RDWR);
    });
    std::string keys;
    keys.reserve(count);
    const int status = board.Run(pc, [&] {
      while (keys.size() < count) keys += static_cast<char>(DoorGetKey());
    });
    done = true;
    typist.join();
    EXPECT_EQ(status, 0);
    return keys;
  }
  RemoteBoard board;
  peers::Fd doorEnd, callerEnd;
};

TEST(Utf8Keys, AtDoorGetKeyAsTheTableSays) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.name);
    Utf8Call whole;
    EXPECT_EQ(whole.Keys(c.typed, c.kit.size(), false), c.kit) << "in one write";
    Utf8Call split;
    EXPECT_EQ(split.Keys(c.typed, c.kit.size(), true), c.kit) << "a byte a write";
  }
  // Cursor keys are still keys.
  Utf8Call call;
  EXPECT_EQ(call.Keys("\xc3\xa9\x1b[Az", 3, false), std::string("\x82") + char(key::kUp) + "z");
}

std::size_t ResidentKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// Ten megabytes of random input (no ESC or NUL, which start keys of
// their own), typed as fast as the door reads, on a ",utf8" line and on a
// plain one: DoorGetKey gives what the rules say, byte for byte, however
// far ahead the caller is (the kit's ring pauses the line by RTS), and
// the door's memory does not grow with it.
// Under the sanitizers a fifth of it, which takes as long, and room for
// the memory their allocator holds back from reuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kRandomKeys = 2u << 20;
constexpr std::size_t kSlackKb = 8 * 1024;
#else
constexpr std::size_t kRandomKeys = 10u << 20;
constexpr std::size_t kSlackKb = 1024;
#endif

struct RandomRun {
  const char* name;
  const char* options;
  bool utf8;
};
void PrintTo(const RandomRun& r, std::ostream* os) { *os << r.name; }
class RandomKeys : public ::testing::TestWithParam<RandomRun> {};

TEST_P(RandomKeys, TenMegabytesAtDoorGetKey) {
  std::mt19937 random(2023);
  std::string input;
  input.reserve(kRandomKeys + 8);
  while (input.size() < kRandomKeys) {
    auto b = static_cast<std::uint8_t>(random());
    if (b == 0 || b == 0x1B) b = 'x';
    input += static_cast<char>(b);
  }
  input += '!';  // so that no sequence is left waiting at the end
  const std::string want = GetParam().utf8 ? ReferenceDecode(input) : input;
  Utf8Call call(GetParam().options);
  const std::size_t before = ResidentKb();
  const std::string got = call.Keys(input, want.size(), false);
  const std::size_t after = ResidentKb();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
  // The keys collected aside (reserved before), a megabyte more at most.
  EXPECT_LT(after - std::min(before, after), want.size() / 1024 + kSlackKb);
}

INSTANTIATE_TEST_SUITE_P(Lines, RandomKeys,
                         ::testing::Values(RandomRun{"Utf8", ",raw,utf8", true},
                                           RandomRun{"Plain", ",raw", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- flow control -------------------------------------------------------------

// A caller who stops reading holds the kit by CTS on a ",utf8" line too,
// the kit's bytes counted and not the wire's; nothing is dropped, and once
// the caller reads again the whole text arrives once, in order, as UTF-8.
TEST(Utf8Line, ACallerWhoStopsReadingHoldsTheKitByCts) {
  constexpr std::size_t kTotal = 1 << 20;
  const std::string glyphs = "\xc9\xcd\xbb\xba\xb0\xb1\xb2\xdb Ab\x82\x81\r\n";
  std::string text(kTotal, ' ');
  for (std::size_t i = 0; i < kTotal; ++i) text[i] = glyphs[(i * 7 + i / 251) % glyphs.size()];
  std::string want;
  host::Utf8Writer shadow;
  shadow.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), want);

  auto [mine, theirs] = peers::SocketPair();
  const int small = 4096;
  setsockopt(mine.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw,utf8");
  ASSERT_TRUE(b.line) << b.error;
  host::Line& line = *b.line;
  std::size_t sent = 0;
  const auto sendWhileClear = [&] {
    while (sent < kTotal && line.Signals().clearToSend)
      line.Send(static_cast<std::uint8_t>(text[sent++]));
  };
  ASSERT_TRUE(peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        return !line.Signals().clearToSend;
      },
      10000));
  peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        return false;
      },
      200);
  EXPECT_FALSE(line.Signals().clearToSend);
  // Held after about the send buffer's high mark of the kit's bytes and
  // what the wire buffer and the sockets took, far short of the text.
  EXPECT_LT(sent, 48u * 1024);
  EXPECT_EQ(line.Counts().overflowed, 0u);

  std::string got;
  fcntl(theirs.get(), F_SETFL, fcntl(theirs.get(), F_GETFL) | O_NONBLOCK);
  ASSERT_TRUE(peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        char buf[65536];
        ssize_t n;
        while ((n = read(theirs.get(), buf, sizeof buf)) > 0)
          got.append(buf, static_cast<std::size_t>(n));
        return got.size() >= want.size();
      },
      20000));
  EXPECT_EQ(line.Counts().overflowed, 0u);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "bytes lost, repeated or out of order";
}

// ---- the grammar ------------------------------------------------------------

TEST(LineCharsetOption, TakenInAnyOrderWithRaw) {
  struct Case {
    const char* value;
    bool ok;
    host::LineCharset charset;
    bool raw;
  };
  const Case cases[] = {
      {"fd:5", true, host::LineCharset::Cp437, false},
      {"fd:5,utf8", true, host::LineCharset::Utf8, false},
      {"fd:5,raw,utf8", true, host::LineCharset::Utf8, true},
      {"fd:5,utf8,raw", true, host::LineCharset::Utf8, true},
      {"fd:5,cp437", true, host::LineCharset::Cp437, false},
      {"/dev/ttyS0,utf8", true, host::LineCharset::Utf8, false},
      {"pty:/tmp/x,utf8", true, host::LineCharset::Utf8, false},
      {"listen:*:2323,utf8", true, host::LineCharset::Utf8, false},
      {"tcp:h:1,auto", true, host::LineCharset::Auto, false},
      {"listen::2323,auto", true, host::LineCharset::Auto, false},
      {"fd:5,auto", false, {}, false},
      {"stdio,auto", false, {}, false},
      {"tcp:h:1,raw,auto", false, {}, false},
      {"fd:5,utf8,utf8", false, {}, false},
      {"fd:5,latin1", false, {}, false},
  };
  for (const Case& c : cases) {
    host::LineSpec spec;
    std::string reason;
    const bool ok = host::ParseLineSpec(c.value, spec, reason);
    EXPECT_EQ(ok, c.ok) << c.value << ": " << reason;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(spec.charset, c.charset) << c.value;
    EXPECT_EQ(spec.raw, c.raw) << c.value;
  }
}

// ---- ",auto": asking the caller's client ----------------------------------------

constexpr char kIac = '\xff', kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kDo = '\xfd',
               kDont = '\xfe';
constexpr char kTtype = 24, kCharset = 42;

std::string Verb(char verb, char option) { return {kIac, verb, option}; }
std::string Sub(char option, char code, const std::string& data) {
  return std::string{kIac, kSb, option, code} + data + std::string{kIac, kSe};
}

// A caller's client as a script: what it answers to each request of the
// door's it knows, once; everything else it leaves unanswered.
struct Script {
  const char* name;
  std::vector<std::pair<std::string, std::string>> answers;
  host::LineCharset chosen;
  const char* report;
  bool waitsItsTime;  // nothing settles it: the whole 250 ms pass
};
void PrintTo(const Script& c, std::ostream* os) { *os << c.name; }

const Script kScripts[] = {
    {"xtermWithUtf8",
     {{Verb(kDo, kTtype), Verb(kWill, kTtype)},
      {Sub(kTtype, 1, ""), Sub(kTtype, 0, "xterm-256color")},
      {Verb(kWill, kCharset), Verb(kDo, kCharset)},
      {Sub(kCharset, 1, ";UTF-8;IBM437"), Sub(kCharset, 2, "UTF-8")}},
     host::LineCharset::Utf8,
     "COM1: UTF-8 (terminal xterm-256color, CHARSET UTF-8)",
     false},
    {"syncTermLikeAnsiWithoutCharset",
     {{Verb(kDo, kTtype), Verb(kWill, kTtype)},
      {Sub(kTtype, 1, ""), Sub(kTtype, 0, "ANSI")},
      {Verb(kWill, kCharset), Verb(kDont, kCharset)}},
     host::LineCharset::Cp437,
     "COM1: CP437 (terminal ANSI, CHARSET refused)",
     false},
    {"neverAnswers",
     {},
     host::LineCharset::Cp437,
     "COM1: CP437 (terminal not given, CHARSET not answered, nothing more within 250 ms)",
     true},
};

class AutoCharset : public ::testing::TestWithParam<Script> {};

TEST_P(AutoCharset, PicksAsTheCallerSaysWithinAQuarterSecond) {
  const Script& c = GetParam();
  std::uint16_t port = 0;
  peers::Fd listener = peers::ListenLoopback(port);
  std::string heard;
  peers::Fd callerEnd;
  std::thread caller([&] {
    callerEnd = peers::AcceptWithin(listener.get(), 2000);
    std::vector<bool> said(c.answers.size(), false);
    const std::uint64_t end = peers::NowMicros() + 1'000'000;
    while (peers::NowMicros() < end && callerEnd.get() >= 0) {
      heard += peers::ReadFor(callerEnd.get(), 1, 20);
      for (std::size_t i = 0; i < c.answers.size(); ++i) {
        if (said[i] || heard.find(c.answers[i].first) == std::string::npos) continue;
        said[i] = peers::WriteAll(callerEnd.get(), c.answers[i].second);
      }
      if (std::all_of(said.begin(), said.end(), [](bool b) { return b; }) && !said.empty()) break;
    }
  });
  const std::uint64_t start = peers::NowMicros();
  host::LineBinding b = host::BindLine("COM1", "tcp:127.0.0.1:" + std::to_string(port) + ",auto");
  const double tookMs = static_cast<double>(peers::NowMicros() - start) / 1000;
  caller.join();
  ASSERT_TRUE(b.line) << b.error;
  EXPECT_EQ(b.report, c.report);
  if (c.waitsItsTime) {
    EXPECT_GE(tookMs, 250);
  } else {
    EXPECT_LT(tookMs, 250);
  }
  EXPECT_LT(tookMs, 1000);
  // The door asked for both.
  EXPECT_NE(heard.find(Verb(kDo, kTtype)), std::string::npos);
  EXPECT_NE(heard.find(Verb(kWill, kCharset)), std::string::npos);

  // And the line speaks the set chosen: a frame's corner, and the
  // caller's e with an acute accent.
  peers::SendToLine(*b.line, "\xc9");
  b.line->Drain(1'000'000);
  std::string got = peers::ReadFor(callerEnd.get(), 2, 200);
  ASSERT_TRUE(
      peers::WriteAll(callerEnd.get(), c.chosen == host::LineCharset::Utf8 ? "\xc3\xa9" : "\x82"));
  if (c.chosen == host::LineCharset::Utf8) {
    got += peers::ReadFor(callerEnd.get(), 3 - got.size(), 200);
    EXPECT_EQ(got.substr(got.size() - 3), "\xe2\x95\x94");
  } else {
    EXPECT_EQ(got.back(), '\xc9');
  }
  EXPECT_EQ(peers::ReceiveFromLine(*b.line, 1), "\x82");
}

INSTANTIATE_TEST_SUITE_P(Scripted, AutoCharset, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The real door, headless, on a tcp: line with ",auto" to a client that
// answers nothing: a quarter of a second later it says its choice on
// standard error, and the caller gets the screen in CP437.
TEST(AutoCharsetDoor, TheHeadlessDoorSaysItsChoiceOnStandardError) {
  DemoBoard board;
  ASSERT_TRUE(board.ok);
  std::uint16_t port = 0;
  peers::Fd listener = peers::ListenLoopback(port);
  DoorProcess door(board, {"COM1=tcp:127.0.0.1:" + std::to_string(port) + ",auto"}, {}, {true, ""});
  ASSERT_TRUE(door.Started());
  peers::Fd caller = peers::AcceptWithin(listener.get(), 3000);
  ASSERT_GE(caller.get(), 0);
  std::string wire;
  const std::uint64_t end = peers::NowMicros() + 5'000'000;
  while (TelnetData(wire).find("Press any key") == std::string::npos && peers::NowMicros() < end)
    wire += peers::ReadFor(caller.get(), 1 << 20, 20);
  EXPECT_NE(TelnetData(wire).find("\xc9\xcd"), std::string::npos) << "the frame in CP437";
  caller.Reset();
  EXPECT_EQ(door.Wait(), 99);
  EXPECT_NE(door.Stderr().find(
                "COM1: CP437 (terminal not given, CHARSET not answered, nothing more within 250 "
                "ms)\n"),
            std::string::npos)
      << door.Stderr();
}

// A client that asks for the character set itself is answered: UTF-8 if
// it lists it.
TEST(AutoCharsetCodec, AClientsOwnRequestIsAnswered) {
  telnet::Codec codec(true, true);
  std::string toNet, data;
  codec.Start(toNet);
  toNet.clear();
  codec.Decode(Verb(kDont, kCharset) + Verb(kWill, kCharset), data, toNet);
  EXPECT_EQ(toNet, Verb(kDo, kCharset));
  toNet.clear();
  codec.Decode(Sub(kCharset, 1, " ISO-8859-1 utf-8"), data, toNet);
  EXPECT_EQ(toNet, Sub(kCharset, 2, "utf-8"));
  EXPECT_EQ(codec.Charset(), "utf-8");
  EXPECT_TRUE(codec.CharsetSettled());
  EXPECT_EQ(data, "");
}

#ifdef MIRAVELT_HAVE_VTERM

// ---- what the caller sees -----------------------------------------------------

// A cell alike on both screens: the same glyph in the same colours; a
// blank in the same background, as a terminal may keep any foreground
// for it.
bool SameCell(const TerminalCell& caller, std::uint8_t sysopChar, std::uint8_t sysopAttr) {
  std::string glyph;
  host::AppendGlyphUtf8(glyph, sysopChar);
  return Utf8(caller.ch) == glyph &&
         (caller.attr == sysopAttr ||
          (caller.ch == U' ' && (caller.attr & 0x70) == (sysopAttr & 0x70)));
}

std::string Glyph(std::uint8_t c) {
  std::string g;
  host::AppendGlyphUtf8(g, c);
  return g;
}

// The differences between the caller's plain xterm and the sysop's PC
// screen, the first few said.
int Differences(const SysopScreen& caller, VirtualPc& pc, std::string& said) {
  int differ = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const TerminalCell cell = caller.At(col - 1, row - 1);
      if (SameCell(cell, pc.Char(col, row), pc.Attr(col, row))) continue;
      if (++differ <= 5)
        said += "at " + std::to_string(col) + "," + std::to_string(row) + ": caller '" +
                Utf8(cell.ch) + "' attr " + std::to_string(cell.attr) + ", sysop '" +
                Glyph(pc.Char(col, row)) + "' attr " + std::to_string(pc.Attr(col, row)) + "\n";
    }
  }
  return differ;
}

// ---- each adjustment ------------------------------------------------------------

// Streams an xterm shows otherwise than the PC console: over the line the
// caller's plain xterm shows what the sysop sees, and fed straight to it
// (the bytes kept to ASCII) it would not.
struct AdjustmentCase {
  const char* name;
  std::string kit;
};
void PrintTo(const AdjustmentCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const AdjustmentCase kAdjustments[] = {
    {"clearScreenHomes", "abc\r\nde\x1b[2Jx"},
    {"clearWithoutParameterIsTheWholeScreen", "\x1b[5;5Habc\x1b[Jx"},
    {"formFeedClearsAndHomes", "abc\r\nde\x0cx"},
    {"saveRestoreThePositionNotTheColour", "\x1b[5;10H\x1b[s\x1b[31m\x1b[1;1Hq\x1b[uZ"},
    {"column80WrapsAtOnce", std::string(80, 'A') + "\rB"},
    {"column80AtTheBottomScrolls", "\x1b[1;1Htop\x1b[25;1H" + std::string(80, 'A') + "\rB"},
    {"eraseLineWithoutParameterIsTheWholeRow", "\x1b[3;1Habcdef\x1b[3;3H\x1b[K"},
    {"moveRightPastTheEdgeIsNoMove", "\x1b[2;70Hab\x1b[20Cc"},
    {"moveDownPastTheBottomIsNoMove", "\x1b[20;5Hab\x1b[9Bc"},
    {"placeOutsideTheScreenIsNoMove", "\x1b[3;3Hab\x1b[30;1Hc"},
    {"underlineIsBright", "\x1b[4;32mgreen"},
    {"concealedIsBlackOnBlack", "\x1b[8mhidden"},
    {"normalIntensityIsNothingToThePc", "\x1b[1;33mY\x1b[22mY"},
    {"lineFeedAtTheBottomScrollsInBlack", "\x1b[44m\x1b[25;1Hblue\n\rx"},
    {"modesAreNothingToThePc", "\x1b[?7l" + std::string(85, 'w')},
    {"unknownSequenceShownAsText", "ab\x1b[5nc"},
    {"controlGlyphs", "a\x01\x0b\x0e\x1f\x7f" "b"},
};
// clang-format on

class Adjustment : public ::testing::TestWithParam<AdjustmentCase> {};

TEST_P(Adjustment, TheCallerSeesWhatTheSysopSees) {
  const std::string& kit = GetParam().kit;
  VirtualPc pc;
  ConsoleStartup();
  EmulatorWrite(kit.data(), kit.size());
  SysopScreen overLine(25, 80), straight(25, 80);
  Utf8Line l;
  overLine.Feed(l.Send(kit));
  straight.Feed(kit);
  std::string said;
  EXPECT_EQ(Differences(overLine, pc, said), 0) << said;
  std::string ignored;
  EXPECT_NE(Differences(straight, pc, ignored), 0) << "no adjustment needed";
}

INSTANTIATE_TEST_SUITE_P(Utf8Screens, Adjustment, ::testing::ValuesIn(kAdjustments),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the control codes, one by one ----------------------------------------------

// What each of bytes 0-31 and 127 becomes for a caller on a plain UTF-8
// xterm over ",utf8", between text, from the middle of a row: the same
// screen as the sysop's (the kit's emulator on the PC console), and as
// the caller harness (a BBS caller's terminal) where that agrees. The
// README's table says the same.
struct ControlCase {
  std::uint8_t byte;
  bool glyph;        // drawn as its CP437 glyph, not acted on
  bool likeSysop;    // the PC console shows the same
  bool likeHarness;  // a BBS terminal shows the same
};
// clang-format off
const ControlCase kControls[] = {
    {0, true, true, false},  // its glyph is a blank, as on the PC; a terminal ignores NUL
    {1, true, true, true},  {2, true, true, true},  {3, true, true, true},
    {4, true, true, true},  {5, true, true, true},  {6, true, true, true},
    {7, false, true, true},     // BEL rings
    {8, false, true, true},     // BS
    {9, false, false, true},    // HT: a tab stop, where the PC console draws its glyph
    {10, false, true, true},    // LF
    {11, true, true, true},
    {12, false, true, false},   // FF: clears and homes, as on the PC
    {13, false, true, true},    // CR
    {14, true, true, true}, {15, true, true, true}, {16, true, true, true},
    {17, true, true, true}, {18, true, true, true}, {19, true, true, true},
    {20, true, true, true}, {21, true, true, true}, {22, true, true, true},
    {23, true, true, true}, {24, true, true, true}, {25, true, true, true},
    {26, true, true, true},
    {28, true, true, true}, {29, true, true, true}, {30, true, true, true},
    {31, true, true, true},
    {127, true, true, false},   // the house; a terminal ignores DEL
};
// clang-format on

TEST(Utf8Screens, ControlCodesAsTheTableSays) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE("byte " + std::to_string(c.byte));
    const std::string kit = std::string("\x1b[3;5Hab") + static_cast<char>(c.byte) + "cd";
    VirtualPc pc;
    ConsoleStartup();
    EmulatorWrite(kit.data(), kit.size());
    SysopScreen plain(25, 80);
    Utf8Line l;
    plain.Feed(l.Send(kit));
    CallerTerminal harness;
    harness.Feed(kit);
    std::string said;
    EXPECT_EQ(Differences(plain, pc, said) == 0, c.likeSysop) << said;
    bool sameAsHarness = true;
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        sameAsHarness &= plain.At(col, row).ch == harness.At(col, row).ch;
    EXPECT_EQ(sameAsHarness, c.likeHarness);
    std::string glyph;
    host::AppendGlyphUtf8(glyph, c.byte);
    EXPECT_EQ(Utf8(plain.At(6, 2).ch) == glyph, c.glyph) << Utf8(plain.At(6, 2).ch);
  }
}

std::string Art(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.substr(0, bytes.find('\x1A'));  // the SAUCE record is no part of it
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(CorpusDir() + "/ansi", ec))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every file of the corpus, in pieces as a line delivers them (so a
// sequence is cut in two), shown by the kit's emulator on the sysop's
// screen and sent over the line to the caller's plain xterm.
TEST(Utf8Screens, EveryCorpusFileLooksTheSameToTheCallerAsToTheSysop) {
  if (!HaveCorpus()) GTEST_SKIP() << "no ANSI corpus";
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string art = Art(file);
    VirtualPc pc;
    ConsoleStartup();
    SysopScreen caller(25, 80);
    Utf8Line l;
    for (std::size_t at = 0; at < art.size(); at += 61) {
      const std::string piece = art.substr(at, 61);
      EmulatorWrite(piece.data(), piece.size());
      caller.Feed(l.Send(piece));
    }
    std::string said;
    const int differ = Differences(caller, pc, said);
    EXPECT_EQ(differ, 0) << said;
    if (differ != 0 && std::getenv("SHOW_SCREENS")) {
      for (int row = 1; row <= 25; ++row) {
        std::string c;
        for (int col = 0; col < 80; ++col) c += Utf8(caller.At(col, row - 1).ch);
        std::string p;
        for (int col = 1; col <= 80; ++col) p += Glyph(pc.Char(col, row));
        std::cout << p << "|\n" << c << "|\n";
      }
    }
  }
}

#endif

}  // namespace
