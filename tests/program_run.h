// A real program run to its end with its arguments and extra environment,
// its exit code, standard output and standard error kept apart. Bounded:
// a program that hangs is killed and the test fails on its code.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `environment`: NAME=value entries set for the program only; standard
// input is /dev/null.
inline ProgramResult RunProgramToEnd(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment = {},
                                     int seconds = 20) {
  namespace fs = std::filesystem;
  static int runs = 0;
  const std::string errFile =
      fs::temp_directory_path() /
      ("program-run-err-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  std::string command = "env";
  for (const std::string& e : environment) command += ' ' + ShellQuoted(e);
  command += " timeout -k 2 " + std::to_string(seconds) + ' ' + ShellQuoted(program);
  for (const std::string& a : args) command += ' ' + ShellQuoted(a);
  command += " </dev/null 2>" + ShellQuoted(errFile);
  ProgramResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  fs::remove(errFile);
  return r;
}
