// Devices served at the interrupt windows: one that names the flag of its
// own work is served while that flag is set and whenever a line has
// changed since it was last served, and costs nothing otherwise; one that
// names none is served at every window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/test_peer.h"
#include "tests/virtual_pc.h"

namespace {

class CountingDevice final : public Device {
 public:
  void Serve() override {
    ++served;
    if (onServe) onServe();
  }
  int served = 0;
  bool due = false;
  std::function<void()> onServe;
};

struct Rig {
  Rig() {
    pc.machine().FitLine(peer);
    elsewhere.Fitted(otherMachinesNews);
    first = &Add(true);
    second = &Add(true);
    plain = &Add(false);
    // The first window serves every device once, whatever it names.
    pc.machine().Window();
    for (CountingDevice* d : {first, second, plain}) d->served = 0;
  }
  CountingDevice& Add(bool namesFlag) {
    CountingDevice& d = pc.machine().Plug(std::make_unique<CountingDevice>());
    if (namesFlag)
      pc.machine().ServeAtWindows(d, d.due);
    else
      pc.machine().ServeAtWindows(d);
    return d;
  }
  // The device has work once, and doing it changes the peer's CTS.
  void NewsOnce(CountingDevice& d) {
    d.due = true;
    d.onServe = [this, &d] {
      if (!d.due) return;
      d.due = false;
      peer.SetCts(false);
    };
  }

  VirtualPc pc;
  TestPeer peer;  // fitted, on no device: its news counts all the same
  // A line of another machine: its news is none of this one's.
  std::uint64_t otherMachinesNews = 0;
  TestPeer elsewhere;
  CountingDevice* first = nullptr;
  CountingDevice* second = nullptr;
  CountingDevice* plain = nullptr;
};

struct ServeCase {
  const char* name;
  std::function<void(Rig&)> before;  // done once, before the windows
  int windows;
  int first, second, plain;  // how often each is served in them
};
void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }

class WindowServing : public ::testing::TestWithParam<ServeCase> {};

TEST_P(WindowServing, ServedWhileDueOrOnNewsFromALine) {
  const ServeCase& c = GetParam();
  Rig rig;
  c.before(rig);
  for (int i = 0; i < c.windows; ++i) rig.pc.machine().Window();
  EXPECT_EQ(rig.first->served, c.first);
  EXPECT_EQ(rig.second->served, c.second);
  EXPECT_EQ(rig.plain->served, c.plain);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowServing,
    ::testing::Values(
        ServeCase{"quiet", [](Rig&) {}, 3, 0, 0, 3},
        ServeCase{"ownWork", [](Rig& r) { r.first->due = true; }, 3, 3, 0, 3},
        ServeCase{"workDone", [](Rig& r) {
                    r.first->due = true;
                    r.first->onServe = [&r] { r.first->due = false; };
                  }, 3, 1, 0, 3},
        ServeCase{"byteFromAPeer", [](Rig& r) { r.peer.Send("x"); }, 3, 1, 1, 3},
        ServeCase{"carrierDropped", [](Rig& r) { r.peer.DropCarrier(); }, 3, 1, 1, 3},
        ServeCase{"byteOnAnotherMachinesLine", [](Rig& r) { r.elsewhere.Send("x"); }, 3, 0, 0, 3},
        // News a device passes on while served reaches the devices served
        // after it in the same window, and the ones before it (and itself,
        // which may watch that line too) at the next.
        ServeCase{"newsWhileServed", [](Rig& r) { r.NewsOnce(*r.first); }, 1, 1, 1, 1},
        ServeCase{"newsFromALaterDevice", [](Rig& r) { r.NewsOnce(*r.second); }, 3, 1, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A device plugged in once windows have run has heard none of the news
// before it: its first window serves it, whatever it names, and then only
// its own work or new news does.
TEST(WindowServing, ADevicePluggedLaterIsServedAtItsFirstWindow) {
  Rig rig;
  for (int i = 0; i < 3; ++i) rig.pc.machine().Window();
  CountingDevice& late = rig.Add(true);
  for (int i = 0; i < 3; ++i) rig.pc.machine().Window();
  EXPECT_EQ(late.served, 1);
  EXPECT_EQ(rig.first->served, 0);
  rig.peer.Send("x");
  rig.pc.machine().Window();
  EXPECT_EQ(late.served, 2);
  EXPECT_EQ(rig.first->served, 1);
}

}  // namespace
