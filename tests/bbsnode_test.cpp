// bbsnode as a BBS runs it: telnet callers on loopback, a door run each on
// a node of its own, the records read back, the goodbye on the line the
// door left open.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/line_peers.h"
#include "tests/node_process.h"
#include "tests/telnet_caller.h"
#include "tests/virtual_pc.h"

extern char** environ;

namespace {

using Node = NodeProcess;

constexpr char kCaller[] =
    "UserName = Rowan Tidewell\n"
    "MinutesLeft = 60\n"
    "AnsiGraphics = 1\n"
    "BaudRate = 38400\n"
    "# the BBS's own\n"
    "BoardName = Node Test\n";

TEST(BbsNode, CallersAtOnceEachGetANodeTheirDoorAndAGoodbye) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  Node node({"--dir", dir.path(), "--from", "caller.txt", "--listen", "127.0.0.1:0", "--nodes", "4",
             "--calls", "3", "--", FD_DOOR_PROGRAM, "7", "MinutesLeft=42"});
  ASSERT_NE(node.port, 0) << node.Text();

  // All three are in their doors at once before any of them presses a key.
  std::vector<std::unique_ptr<TelnetCaller>> callers;
  std::set<std::string> nodes;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(std::make_unique<TelnetCaller>(node.port));
    ASSERT_TRUE(callers.back()->ReadUntil("\r\n")) << callers.back()->Data();
    const std::string& d = callers.back()->Data();
    const std::size_t at = d.find("Hello from node ");
    ASSERT_NE(at, std::string::npos) << d;
    nodes.insert(d.substr(at + 16, 1));
  }
  EXPECT_EQ(nodes, (std::set<std::string>{"1", "2", "3"}));

  for (auto& c : callers) ASSERT_TRUE(c->Send("x"));
  for (auto& c : callers) {
    EXPECT_TRUE(c->ReadUntil("Back at the node. Goodbye!\r\n")) << c->Data();
    EXPECT_TRUE(c->ReadToEnd());
  }
  EXPECT_EQ(node.Wait(), 0);
  for (const char* n : {"1", "2", "3"}) {
    const std::string name = std::string("node ") + n + ": ";
    EXPECT_NE(node.Text().find(name + "exit code 7\n"), std::string::npos) << node.Text();
    EXPECT_NE(node.Text().find(name + "PCEDOOR.DA" + n + ": MinutesLeft: 60 -> 42\n"),
              std::string::npos)
        << node.Text();
  }
  // Only what the door changed is reported.
  EXPECT_EQ(node.Text().find("UserName"), std::string::npos) << node.Text();
  EXPECT_EQ(node.Text().find("EXPRESS.CF"), std::string::npos) << node.Text();
}

TEST(BbsNode, ACallerFindingEveryNodeBusyIsToldAndLetGo) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  Node node({"--dir", dir.path(), "--from", "caller.txt", "--listen", "127.0.0.1:0", "--nodes", "1",
             "--calls", "1", "--", FD_DOOR_PROGRAM, "0"});
  ASSERT_NE(node.port, 0) << node.Text();
  TelnetCaller first(node.port);
  ASSERT_TRUE(first.ReadUntil("Hello from node 1"));
  TelnetCaller second(node.port);
  EXPECT_TRUE(second.ReadUntil("Every node is busy")) << second.Data();
  EXPECT_TRUE(second.ReadToEnd());
  ASSERT_TRUE(first.Send("x"));
  EXPECT_TRUE(first.ReadUntil("Goodbye!"));
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\n"), std::string::npos) << node.Text();
}

// The real door on the caller's socket: the demo board's screen reaches
// the caller, and a key hands the caller back to the node, still on line.
TEST(BbsNode, TheRealDoorShowsItsScreenAndHandsTheCallerBack) {
  ScratchDir dir;
  for (const auto& e : std::filesystem::directory_iterator(MIRAVELT_DEMO_DIR))
    std::filesystem::copy(e.path(), std::filesystem::path(dir.path()) / e.path().filename());
  Node node({"--dir", dir.path(), "--from", "board.txt", "--listen", "127.0.0.1:0", "--calls", "1",
             "--", MIRAVELT_PROGRAM});
  ASSERT_NE(node.port, 0) << node.Text();
  TelnetCaller caller(node.port);
  const bool prompt = caller.ReadUntil("Press any key to resume", 5000);
  ASSERT_TRUE(prompt) << caller.Data() << "\n--- node ---\n" << node.Text();
  // A value of the demo board's MIRAVELT.CFG, written over the picture.
  EXPECT_NE(caller.Data().find("Ada Vexley"), std::string::npos) << caller.Data();
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_TRUE(caller.ReadUntil("Goodbye!")) << caller.Data();
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\n"), std::string::npos) << node.Text();
}

}  // namespace
