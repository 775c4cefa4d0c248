// DOS: the program's process (its PSP and environment block in the
// machine's memory, its handle table and DTA), the drives as host
// directories, and the DOS services (21h) over the host's files. The
// variables the program's runtime keeps (in its data segment on a PC) live
// with the process too, so every machine starts its program afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/host/child_process.h"
#include "platform/pc/device.h"
#include "platform/runtime.h"

class Machine;

// The runtime's own state (see runtime.h).
struct RuntimeVariables {
  ExitProcedure exitProc = nullptr;
  std::uint16_t exitCode = 0;
  bool errorAddrSet = false;
  std::uint32_t errorAddr = 0;  // segment in the high word
  std::uint16_t inOutRes = 0;
};

// The console unit's state (see console.h and keyboard.h): the text window
// in zero-based inclusive screen places, the current attribute, how output
// is written and the second half of an extended key read.
struct CrtVariables {
  std::uint8_t left = 0, top = 0, right = 79, bottom = 24;
  std::uint8_t attr = 0x07;
  std::uint8_t sinceWindow = 0;  // characters written since the last interrupt window
  bool directVideo = true;
  std::uint8_t pendingScan = 0;
};

class Dos final : public Device {
 public:
  // The process as DOS builds it for the program: the environment block
  // (the entries, then the program's path), the PSP with the command tail
  // of the parameters, the DTA in the PSP (dos_process.cpp).
  Dos(Machine& machine, const std::vector<std::string>& params,
      const std::vector<std::string>& environment, const std::string& programPath,
      host::DriveMap drives);

  RuntimeVariables& Runtime() { return m_runtime; }
  CrtVariables& Crt() { return m_crt; }

  // Interrupt 21h (dos.cpp).
  void Interrupt(std::uint8_t n, Registers& r) override;

  // Conventional memory as DOS lays it out before the program runs: a
  // system block, the environment block, the program's block from its PSP
  // and one free block up to the video memory at A000h (dos_memory.cpp).
  static constexpr std::uint16_t kFirstMcb = 0x0100;
  static constexpr std::uint16_t kEnvSegment = 0x0800;
  static constexpr std::uint16_t kPspSegment = 0x1000;
  // The program's block: its PSP, the runtime's transfer area at 2000h and
  // room above it, as a loaded program of that size would hold.
  static constexpr std::uint16_t kProgramParagraphs = 0x2000;
  static constexpr std::uint16_t kMemoryTop = 0xA000;
  // The list of lists (52h); the first MCB's segment is the word before it.
  static constexpr std::uint16_t kDosDataSegment = 0x0070;
  static constexpr std::uint16_t kListOfLists = 0x0026;

  // C:\COMMAND.COM, when no such host file exists, is the host's shell.
  void PresentHostShell(bool on) { m_hostShell = on; }

  // What stands for the host process a child program is started as: it
  // runs inside load-and-execute with the child's PSP current, and may use
  // the DOS services as that program would (a test's child that allocates
  // memory and stays resident). None: the child is a host process.
  // Drives to report as network drives (bit n: drive A + n), as a
  // redirector would, besides the files that lie on a network file system.
  void MarkRemoteDrives(std::uint32_t drives) { m_remoteDrives = drives; }

  using ChildRunner = std::function<host::ChildEnd(const host::ChildProgram&)>;
  void RunChildrenWith(ChildRunner runner) { m_childRunner = std::move(runner); }

 private:
  // A call's answer: carry clear, or set with the DOS error in AX.
  static void Fail(Registers& r, std::uint16_t error) {
    r.ax = error;
    r.flags |= kCarryFlag;
  }
  static void Ok(Registers& r) { r.flags &= static_cast<std::uint16_t>(~kCarryFlag); }
  // Handles 0-4 are the standard devices; a process has room for 20.
  static constexpr std::uint16_t kFirstFileHandle = 5;
  static constexpr std::size_t kHandles = 20;

  void BuildEnvironment(const std::vector<std::string>& environment,
                        const std::string& programPath);
  void BuildPsp(const std::vector<std::string>& params);

  int HostFd(std::uint16_t handle) const;
  // A name on a drive whose directory is not there (a drive with no disk
  // in it): DOS raises the critical-error interrupt (24h) and, whatever
  // the handler answers, the call fails with "drive not ready". True when
  // it did.
  bool DriveNotReady(const std::string& dosName, Registers& r);
  std::string ReadAsciiz(std::uint16_t seg, std::uint16_t off) const;
  void OpenFile(Registers& r);
  void CloseHandle(Registers& r);
  template <typename HostTransfer>
  void TransferHandle(Registers& r, HostTransfer transfer);
  void SeekHandle(Registers& r);
  void FindFirstFile(Registers& r);

  // Drives and directories (dos_dirs.cpp).
  void CurrentDirectory(Registers& r);
  void ChangeDirectory(Registers& r);
  void Attributes(Registers& r);
  // A program name DOS knows as NAME.COM or NAME.EXE is, on the host, an
  // executable file NAME without the extension; "" when there is none.
  std::string HostProgram(const std::string& dosName) const;

  // Creating and deleting files, handles shared and forced, the child
  // program as a host process and its return code (dos_exec.cpp).
  void CreateFile(Registers& r, bool unique);
  void DeleteFile(Registers& r);
  void IoControl(Registers& r);
  void DuplicateHandle(Registers& r);
  void ForceHandle(Registers& r);
  void Execute(Registers& r);
  // File control blocks (dos_fcb.cpp): 29h, and the parameter block's
  // two handed to a child's PSP.
  void ParseFileName(Registers& r);
  void HandFcbs(std::uint32_t block, std::uint16_t childPsp);
  // Function 31h: the running child ends and keeps DX paragraphs.
  void KeepProcess(Registers& r);
  // The tail, environment and standard streams of a program to start.
  std::vector<std::string> EnvironmentAt(std::uint16_t seg) const;

  // Memory services (dos_memory.cpp).
  void BuildMemory();
  void AllocateMemory(Registers& r);
  void FreeMemory(Registers& r);
  void ResizeMemory(Registers& r);
  // Joins the free blocks that follow a free block; false when the chain
  // is broken.
  bool JoinFreeAfter(std::uint16_t mcb);
  // Every block the owner holds becomes free (a child's, when it ends).
  void FreeOwnedBy(std::uint16_t owner);

  Machine& m_machine;
  host::DriveMap m_drives;
  bool m_hostShell = false;  // C:\COMMAND.COM is the host's shell
  // Index = handle, value = host descriptor, −1 closed, or kDeviceHandle
  // for the standard devices (the sysop's terminal).
  static constexpr int kDeviceHandle = -2;
  std::vector<int> m_handles;
  std::vector<bool> m_onRemoteDrive;  // per handle: opened on a marked drive
  std::uint32_t m_remoteDrives = 0;
  void NoteDrive(std::uint16_t handle, const std::string& dosName);
  std::uint16_t m_returnCode = 0;  // of the last child (4Dh)
  // The running process: the program, or a child while load-and-execute
  // runs it; it owns the blocks it allocates.
  std::uint16_t m_currentPsp = kPspSegment;
  ChildRunner m_childRunner;
  bool m_childKept = false;  // the child ended with 31h
  std::uint16_t m_keptParagraphs = 0;
  std::uint8_t m_keptCode = 0;
  std::uint32_t m_uniqueNames = 0;
  std::uint32_t m_dta = 0;  // linear
  RuntimeVariables m_runtime;
  CrtVariables m_crt;
};
