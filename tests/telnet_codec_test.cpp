// The telnet codec alone: scripted byte streams from a client, each fed
// whole, split in two at every position and byte by byte; option requests
// of each kind; two codecs negotiating with each other; subnegotiations
// up to and past their bound; a client's CR NUL and CR LF.
#include "platform/host/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += std::to_string(c) + " ";
  return out;
}

struct Decoded {
  std::string data, toNet;
};

Decoded DecodeInChunks(Codec& codec, std::string_view in, const std::vector<std::size_t>& cuts) {
  Decoded d;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    codec.Decode(in.substr(at, cut - at), d.data, d.toNet);
    at = cut;
  }
  codec.Decode(in.substr(at), d.data, d.toNet);
  return d;
}

// Every way the stream is cut gives the same data and the same answers.
void ExpectEverySplit(bool offer, const std::string& in, const std::string& data,
                      const std::string& toNet) {
  std::vector<std::vector<std::size_t>> splits = {{}};
  for (std::size_t i = 1; i < in.size(); ++i) splits.push_back({i});
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < in.size(); ++i) everyByte.push_back(i);
  splits.push_back(everyByte);
  for (const auto& cuts : splits) {
    Codec codec(offer);
    const Decoded d = DecodeInChunks(codec, in, cuts);
    const std::string where = cuts.empty()       ? "whole"
                              : cuts.size() == 1 ? "cut at " + std::to_string(cuts[0])
                                                 : "byte by byte";
    EXPECT_EQ(Printable(d.data), Printable(data)) << where;
    EXPECT_EQ(Printable(d.toNet), Printable(toNet)) << where;
  }
}

struct StreamCase {
  const char* name;
  std::string in;
  std::string data;
  std::string toNet;
};

// A codec on a line handed over by the BBS (answers only), as the client
// sends these streams.
const StreamCase kStreams[] = {
    {"plain", "hello", "hello", ""},
    {"doubled_iac_is_data_255", B({'a', kIac, kIac, 'b'}), B({'a', 255, 'b'}), ""},
    {"commands_vanish",
     B({'a',    kIac, kNop,       kIac, kGoAhead,     kIac, kAreYouThere, kIac, kDataMark,  kIac,
        kBreak, kIac, kInterrupt, kIac, kAbortOutput, kIac, kEraseChar,   kIac, kEraseLine, kIac,
        kSe,    kIac, 7,          'b'}),
     "ab", ""},
    {"do_echo_agreed", B({kIac, kDo, kEcho}), "", B({kIac, kWill, kEcho})},
    {"do_sga_agreed", B({kIac, kDo, kSuppressGoAhead}), "", B({kIac, kWill, kSuppressGoAhead})},
    {"do_binary_agreed", B({kIac, kDo, kBinary}), "", B({kIac, kWill, kBinary})},
    {"do_terminal_type_refused", B({kIac, kDo, kTerminalType}), "",
     B({kIac, kWont, kTerminalType})},
    {"will_binary_agreed", B({kIac, kWill, kBinary}), "", B({kIac, kDo, kBinary})},
    {"will_sga_agreed", B({kIac, kWill, kSuppressGoAhead}), "", B({kIac, kDo, kSuppressGoAhead})},
    {"will_echo_refused", B({kIac, kWill, kEcho}), "", B({kIac, kDont, kEcho})},
    {"will_window_size_refused", B({kIac, kWill, kWindowSize}), "", B({kIac, kDont, kWindowSize})},
    {"unknown_option_refused", B({kIac, kWill, 200, kIac, kDo, 200}), "",
     B({kIac, kDont, 200, kIac, kWont, 200})},
    {"dont_and_wont_while_off_unanswered", B({kIac, kDont, kEcho, kIac, kWont, kBinary}), "", ""},
    {"repeated_do_answered_once", B({kIac, kDo, kEcho, kIac, kDo, kEcho, kIac, kDo, kEcho}), "",
     B({kIac, kWill, kEcho})},
    {"repeated_will_answered_once", B({kIac, kWill, kBinary, kIac, kWill, kBinary}), "",
     B({kIac, kDo, kBinary})},
    {"on_then_off", B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDont, kEcho}), "",
     B({kIac, kWill, kEcho, kIac, kWont, kEcho})},
    {"remote_on_then_off", B({kIac, kWill, kSuppressGoAhead, kIac, kWont, kSuppressGoAhead}), "",
     B({kIac, kDo, kSuppressGoAhead, kIac, kDont, kSuppressGoAhead})},
    {"data_around_requests", B({'x', kIac, kDo, kEcho, 'y'}), "xy", B({kIac, kWill, kEcho})},
    {"subnegotiation_vanishes", B({'a', kIac, kSb, kTerminalType, 0, 'v', 't', kIac, kSe, 'b'}),
     "ab", ""},
    {"subnegotiation_with_iac_inside", B({kIac, kSb, 200, kIac, kIac, kIac, kSe, 'b'}), "b", ""},
    {"subnegotiation_cut_by_a_request", B({kIac, kSb, 200, 'q', kIac, kDo, kEcho, 'z'}), "z",
     B({kIac, kWill, kEcho})},
    {"cr_nul_is_cr", B({'a', 13, 0, 'b'}), B({'a', 13, 'b'}), ""},
    {"cr_lf_is_cr", B({'a', 13, 10, 'b'}), B({'a', 13, 'b'}), ""},
    {"cr_then_other_kept", B({13, 'x', 13, 13, 10}), B({13, 'x', 13, 13}), ""},
    {"lone_lf_and_nul_kept", B({10, 0, 10}), B({10, 0, 10}), ""},
    {"cr_then_doubled_iac", B({13, kIac, kIac}), B({13, 255}), ""},
    {"cr_then_command_then_lf", B({13, kIac, kNop, 10}), B({13, 10}), ""},
    {"binary_client_sends_bytes_unfolded", B({kIac, kWill, kBinary, 13, 0, 13, 10}),
     B({13, 0, 13, 10}), B({kIac, kDo, kBinary})},
    {"binary_ends_folding_again", B({kIac, kWill, kBinary, kIac, kWont, kBinary, 13, 0}), B({13}),
     B({kIac, kDo, kBinary, kIac, kDont, kBinary})},
};

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, SameAtEverySplit) {
  const StreamCase& c = GetParam();
  ExpectEverySplit(false, c.in, c.data, c.toNet);
}

INSTANTIATE_TEST_SUITE_P(Telnet, Streams, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a line the door opened: its offers and the answers to them ----

const std::string kOffers = B(
    {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kWill, kBinary, kIac, kDo, kBinary});

TEST(Telnet, OpenerOffersEchoSgaAndBinaryBothWays) {
  std::string toNet;
  Codec opener(true);
  opener.Start(toNet);
  EXPECT_EQ(Printable(toNet), Printable(kOffers));
  Codec inherited(false);
  toNet.clear();
  inherited.Start(toNet);
  EXPECT_EQ(toNet, "");
}

struct AnswerCase {
  const char* name;
  std::string answers;  // the client's, to the offers
  std::string toNet;    // what the codec says to them
  bool echo, sga, binaryOut, binaryIn;
};

const AnswerCase kAnswers[] = {
    {"all_agreed",
     B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary}),
     "", true, true, true, true},
    {"all_refused",
     B({kIac, kDont, kEcho, kIac, kDont, kSuppressGoAhead, kIac, kDont, kBinary, kIac, kWont,
        kBinary}),
     "", false, false, false, false},
    // A client that agrees and also asks for what was offered: the
    // requests cross, and neither side answers the other's again.
    {"crossed_requests",
     B({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead,
        kIac, kDo, kEcho}),
     "", true, true, true, true},
    // Agreed, then taken back: the change is acknowledged once.
    {"agreed_then_withdrawn", B({kIac, kDo, kEcho, kIac, kDont, kEcho}), B({kIac, kWont, kEcho}),
     false, false, false, false},
    // Refused, then asked for by the client: a new request, agreed to.
    {"refused_then_asked", B({kIac, kDont, kEcho, kIac, kDo, kEcho}), B({kIac, kWill, kEcho}), true,
     false, false, false},
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, SettleWithoutALoop) {
  const AnswerCase& c = GetParam();
  for (std::size_t cut = 0; cut <= c.answers.size(); ++cut) {
    Codec codec(true);
    std::string toNet;
    codec.Start(toNet);
    const Decoded d =
        DecodeInChunks(codec, c.answers, cut == 0 ? std::vector<std::size_t>{} : std::vector{cut});
    EXPECT_EQ(d.data, "");
    EXPECT_EQ(Printable(d.toNet), Printable(c.toNet)) << "cut at " << cut;
    EXPECT_EQ(codec.LocalOn(kEcho), c.echo);
    EXPECT_EQ(codec.LocalOn(kSuppressGoAhead), c.sga);
    EXPECT_EQ(codec.LocalOn(kBinary), c.binaryOut);
    EXPECT_EQ(codec.RemoteOn(kBinary), c.binaryIn);
  }
}

INSTANTIATE_TEST_SUITE_P(Telnet, Answers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Two sides that both open with offers and both answer by the Q method
// fall quiet after a few exchanges, whatever they agree to.
TEST(Telnet, TwoOpenersFallQuiet) {
  Codec a(true), b(true);
  std::string toB, toA;
  a.Start(toB);
  b.Start(toA);
  int rounds = 0;
  std::size_t messages = 0;
  while ((!toA.empty() || !toB.empty()) && rounds < 10) {
    messages += toA.size() / 3 + toB.size() / 3;
    std::string data, nextToB, nextToA;
    a.Decode(toA, data, nextToB);
    b.Decode(toB, data, nextToA);
    EXPECT_EQ(data, "");
    toA = nextToA;
    toB = nextToB;
    ++rounds;
  }
  EXPECT_TRUE(toA.empty() && toB.empty()) << "still talking after " << rounds << " rounds";
  // Four offers each way and at most one answer to each of them.
  EXPECT_LE(messages, 16u);
  EXPECT_TRUE(a.LocalOn(kBinary) && a.RemoteOn(kBinary) && b.LocalOn(kBinary) &&
              b.RemoteOn(kBinary));
  // Each refuses the other's echo: only one side of a call may echo.
  EXPECT_FALSE(a.LocalOn(kEcho) || b.LocalOn(kEcho));
}

// A request made while one is in flight waits in the queue bit: still one
// message on the wire until the answer comes.
TEST(Telnet, RequestInFlightIsQueued) {
  Codec c(false);
  std::string toNet, data;
  c.RequestLocal(kEcho, true, toNet);
  c.RequestLocal(kEcho, false, toNet);
  c.RequestLocal(kEcho, true, toNet);
  c.RequestLocal(kEcho, false, toNet);
  EXPECT_EQ(Printable(toNet), Printable(B({kIac, kWill, kEcho})));
  toNet.clear();
  c.Decode(B({kIac, kDo, kEcho}), data, toNet);  // agreed: now the queued "off"
  EXPECT_EQ(Printable(toNet), Printable(B({kIac, kWont, kEcho})));
  EXPECT_EQ(c.Local(kEcho), OptionState::WantNo);
  toNet.clear();
  c.Decode(B({kIac, kDont, kEcho}), data, toNet);
  EXPECT_EQ(toNet, "");
  EXPECT_EQ(c.Local(kEcho), OptionState::No);
}

// ---- subnegotiations ----

struct SbCase {
  const char* name;
  std::size_t length;
};

const SbCase kSbLengths[] = {
    {"empty", 0},
    {"at_the_bound", kSubnegotiationLimit},
    {"one_past_the_bound", kSubnegotiationLimit + 1},
    {"a_megabyte", 1 << 20},
};

class Subnegotiations : public ::testing::TestWithParam<SbCase> {};

TEST_P(Subnegotiations, KeptUpToTheBoundAndDataAfterIntact) {
  const std::size_t n = GetParam().length;
  std::string body;
  for (std::size_t i = 0; i < n; ++i) body += static_cast<char>(i % 7 == 3 ? 255 : 'a' + i % 26);
  std::string in = B({'<', kIac, kSb, kTerminalType});
  for (char ch : body) {
    in += ch;
    if (static_cast<unsigned char>(ch) == kIac) in += ch;
  }
  in += B({kIac, kSe, '>'});
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, in.size() / 2, in.size() - 2}) {
    Codec c(false);
    const Decoded d =
        DecodeInChunks(c, in, cut == 0 ? std::vector<std::size_t>{} : std::vector{cut});
    EXPECT_EQ(d.data, "<>");
    EXPECT_EQ(d.toNet, "");
    ASSERT_EQ(c.Subnegotiations(), 1u);
    const Subnegotiation& sb = c.LastSubnegotiation();
    EXPECT_EQ(sb.option, kTerminalType);
    EXPECT_TRUE(sb.ended);
    EXPECT_EQ(sb.cut, n > kSubnegotiationLimit);
    EXPECT_EQ(sb.data, body.substr(0, kSubnegotiationLimit));
  }
}

INSTANTIATE_TEST_SUITE_P(Telnet, Subnegotiations, ::testing::ValuesIn(kSbLengths),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- both directions, every byte ----

// Every byte value as a sender puts it on the wire, IAC doubled.
TEST(Telnet, EveryByteValueSurvivesDecode) {
  std::string all, wire;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
    wire += static_cast<char>(i);
    if (i == kIac) wire += static_cast<char>(kIac);
  }
  Decoded d;
  Codec c(false);
  c.Decode(wire, d.data, d.toNet);
  EXPECT_EQ(Printable(d.data), Printable(all));
}

// Random streams heavy in IAC, verbs and CR: however they are cut, the
// codec gives the same output, never more data than input, and never more
// than one three-byte answer per request received.
TEST(Telnet, RandomStreamsIndependentOfCuts) {
  std::mt19937 r(12);
  const int alphabet[] = {kIac, kIac, kWill, kWont, kDo, kDont, kSb, kSe, kNop,
                          13,   10,   0,     'a',   0,   1,     3,   24,  200};
  for (int run = 0; run < 200; ++run) {
    std::string in;
    const std::size_t n = r() % 64;
    for (std::size_t i = 0; i < n; ++i)
      in += static_cast<char>(alphabet[r() % std::size(alphabet)]);
    Codec whole(run % 2 == 0);
    const Decoded w = DecodeInChunks(whole, in, {});
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < in.size(); ++i)
      if (r() % 3 == 0) cuts.push_back(i);
    Codec pieces(run % 2 == 0);
    const Decoded p = DecodeInChunks(pieces, in, cuts);
    EXPECT_EQ(Printable(p.data), Printable(w.data)) << Printable(in);
    EXPECT_EQ(Printable(p.toNet), Printable(w.toNet)) << Printable(in);
    EXPECT_LE(w.data.size(), in.size());
    std::size_t verbs = 0;
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
      const auto v = static_cast<unsigned char>(in[i + 1]);
      if (static_cast<unsigned char>(in[i]) == kIac && v >= kWill) ++verbs;
    }
    EXPECT_LE(w.toNet.size(), 3 * verbs) << Printable(in);
  }
}

}  // namespace
