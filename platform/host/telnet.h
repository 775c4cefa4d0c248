// The telnet side of a socket line: commands and subnegotiations taken out
// of what the caller's client sends, options negotiated by the Q method of
// RFC 1143 (so two sides can never talk each other into a loop), a client's
// CR NUL and CR LF folded as RFC 854 has them, IAC doubled on the way out.
// No I/O: bytes in, bytes out, so every state can be scripted in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telnet {

// Commands (RFC 854).
inline constexpr std::uint8_t kSe = 240;  // end of subnegotiation
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kDataMark = 242;
inline constexpr std::uint8_t kBreak = 243;
inline constexpr std::uint8_t kInterrupt = 244;
inline constexpr std::uint8_t kAbortOutput = 245;
inline constexpr std::uint8_t kAreYouThere = 246;
inline constexpr std::uint8_t kEraseChar = 247;
inline constexpr std::uint8_t kEraseLine = 248;
inline constexpr std::uint8_t kGoAhead = 249;
inline constexpr std::uint8_t kSb = 250;  // start of subnegotiation
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

// "UTF-8" as a character set's name, in any case.
bool IsUtf8Charset(std::string_view name);

// Options this side knows by name.
inline constexpr std::uint8_t kBinary = 0;           // RFC 856
inline constexpr std::uint8_t kEcho = 1;             // RFC 857
inline constexpr std::uint8_t kSuppressGoAhead = 3;  // RFC 858
inline constexpr std::uint8_t kTerminalType = 24;    // RFC 1091
inline constexpr std::uint8_t kWindowSize = 31;      // RFC 1073
inline constexpr std::uint8_t kCharset = 42;         // RFC 2066

// Subnegotiation codes: TERMINAL-TYPE's IS and SEND, CHARSET's replies.
inline constexpr std::uint8_t kIs = 0;
inline constexpr std::uint8_t kSend = 1;
inline constexpr std::uint8_t kCharsetRequest = 1;
inline constexpr std::uint8_t kCharsetAccepted = 2;
inline constexpr std::uint8_t kCharsetRejected = 3;

// What is kept of a subnegotiation: a client may send one without end, so
// past this many bytes the rest is dropped until its IAC SE.
inline constexpr std::size_t kSubnegotiationLimit = 64;

struct Subnegotiation {
  std::uint8_t option = 0;
  std::string data;    // IAC IAC undone
  bool cut = false;    // longer than kSubnegotiationLimit
  bool ended = false;  // closed by IAC SE (not by another command)
};

// One side of an option in the Q method: its state and the queue bit.
enum class OptionState : std::uint8_t { No, Yes, WantNo, WantYes };

class Codec {
 public:
  // A line the door opened itself offers ECHO, SUPPRESS-GO-AHEAD and
  // BINARY both ways; on one handed over by the BBS the BBS has negotiated
  // already, so this side only answers.
  explicit Codec(bool offer) : m_offer(offer) {}
  // `askTerminal` (with `offer`): the opening requests also ask for the
  // client's terminal type and offer to choose a character set, UTF-8 or
  // CP437, and the answers are kept.
  Codec(bool offer, bool askTerminal) : m_offer(offer), m_ask(offer && askTerminal) {}

  // The opening requests, if this side makes any.
  void Start(std::string& toNet);

  // Bytes from the network: the caller's data goes to `data`, answers to
  // option requests to `toNet`. Never more data out than bytes in, and
  // any state carries over to the next call.
  void Decode(std::string_view in, std::string& data, std::string& toNet);

  // Asks for an option on this side (WILL/WONT) or the client's (DO/DONT).
  void RequestLocal(std::uint8_t option, bool enable, std::string& toNet);
  void RequestRemote(std::uint8_t option, bool enable, std::string& toNet);

  OptionState Local(std::uint8_t option) const { return m_us[option].state; }
  OptionState Remote(std::uint8_t option) const { return m_him[option].state; }
  bool LocalOn(std::uint8_t option) const { return Local(option) == OptionState::Yes; }
  bool RemoteOn(std::uint8_t option) const { return Remote(option) == OptionState::Yes; }

  // The answers to askTerminal. Settled: answered, or the option refused.
  const std::string& TerminalType() const { return m_terminalType; }
  bool TerminalTypeSettled() const {
    return m_ask && (m_terminalTypeAnswered || Remote(kTerminalType) == OptionState::No);
  }
  const std::string& Charset() const { return m_charset; }
  // Rejected, or the option itself refused.
  bool CharsetRefused() const {
    return m_ask && (m_charsetRefused || (m_charset.empty() && Local(kCharset) == OptionState::No &&
                                          Remote(kCharset) == OptionState::No));
  }
  bool CharsetSettled() const { return m_ask && (!m_charset.empty() || CharsetRefused()); }

  const Subnegotiation& LastSubnegotiation() const { return m_lastSb; }
  std::size_t Subnegotiations() const { return m_sbCount; }

 private:
  enum class State : std::uint8_t {
    Data,
    AfterCr,   // a CR from a client not in binary: NUL or LF after it goes
    Command,   // after IAC
    Option,    // after IAC WILL/WONT/DO/DONT
    SbOption,  // after IAC SB
    SbData,
    SbIac,  // IAC inside a subnegotiation
  };
  struct Side {
    OptionState state = OptionState::No;
    bool opposite = false;  // the queue bit
  };

  void Byte(std::uint8_t b, std::string& data, std::string& toNet);
  void Verb(std::uint8_t verb, std::uint8_t option, std::string& toNet);
  // The Q method, one routine per direction: `agree` says whether this side
  // accepts the option, `yes`/`no` are the verbs it answers with.
  static void Received(Side& side, bool enable, bool agree, std::uint8_t yes, std::uint8_t no,
                       std::uint8_t option, std::string& toNet);
  static void Request(Side& side, bool enable, std::uint8_t yes, std::uint8_t no,
                      std::uint8_t option, std::string& toNet);
  void EndSubnegotiation(bool ended, std::string& toNet);
  bool Agrees(const std::uint8_t* list, std::size_t n, std::uint8_t option) const;
  // What askTerminal does with an option just agreed on, and with the
  // answers.
  void Enabled(bool local, std::uint8_t option, std::string& toNet);
  void Answered(const Subnegotiation& sb, std::string& toNet);
  void CharsetRequested(std::string_view list, std::string& toNet);

  bool m_offer;
  bool m_ask = false;
  bool m_charsetRequested = false;  // our REQUEST is out
  bool m_terminalTypeAnswered = false;
  bool m_charsetRefused = false;
  std::string m_terminalType;
  std::string m_charset;
  State m_state = State::Data;
  std::uint8_t m_verb = 0;
  Side m_us[256] = {};
  Side m_him[256] = {};
  Subnegotiation m_sb;
  Subnegotiation m_lastSb;
  std::size_t m_sbCount = 0;
};

}  // namespace telnet
