#include "tests/virtual_pc.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/startup/door_settings.h"
#include "platform/runtime.h"

std::uint64_t TestClock::MonotonicMicros() {
  if (!m_followHost) return ManualClock::MonotonicMicros();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void TestClock::Sleep(std::uint32_t micros) {
  if (!m_followHost) return ManualClock::Sleep(micros);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

VirtualPc::VirtualPc(VirtualPcOptions options) {
  auto clock = std::make_unique<TestClock>(options.year, options.month, options.day, options.hour,
                                           options.minute, options.second);
  if (options.realTime) clock->FollowHost();
  m_clock = clock.get();
  MachineConfig config;
  config.params = std::move(options.params);
  config.environment = std::move(options.environment);
  config.programPath = std::move(options.programPath);
  config.clock = std::move(clock);
  config.mono = options.mono;
  config.uarts = std::move(options.uarts);
  config.drives = std::move(options.drives);
  config.fossil = std::move(options.fossil);
  config.ems = options.ems;
  config.xms = options.xms;
  config.childProgram = std::move(options.childProgram);
  config.remoteDrives = options.remoteDrives;
  config.modelByte = options.modelByte;
  config.hasSystemConfig = options.hasSystemConfig;
  config.submodel = options.submodel;
  config.stdoutSink = [this](std::string_view s) { m_out += s; };
  m_machine = std::make_unique<Machine>(std::move(config));
  m_scope = std::make_unique<MachineScope>(*m_machine);
}

VirtualPc::~VirtualPc() = default;

int VirtualPc::Run(const std::function<void()>& body) {
  return RunProgram([&] {
    ProgramStartup();
    body();
  });
}

std::string VirtualPc::RowTrimmed(int row) const {
  std::string s = Row(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/miravelt-test-XXXXXX";
  m_path = mkdtemp(tmpl);
  m_previous = std::filesystem::current_path().string();
  std::filesystem::current_path(m_path);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::current_path(m_previous, ec);
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(m_path, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(m_path) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(m_path) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The corpus lives beside the project, not in it: MIRAVELT_CORPUS names it
// elsewhere.
std::string CorpusDir() {
  if (const char* e = std::getenv("MIRAVELT_CORPUS")) return e;
  return MIRAVELT_CORPUS_DIR;
}

bool HaveCorpus() {
  std::error_code ec;
  return std::filesystem::is_directory(CorpusDir() + "/ansi", ec);
}

std::string ProgramPath(const std::string& name) {
  if (name == "miravelt") return MIRAVELT_PROGRAM;
  if (name == "bbsfiles") return BBSFILES_PROGRAM;
  if (name == "testdoor") return TESTDOOR_PROGRAM;
  return {};
}
