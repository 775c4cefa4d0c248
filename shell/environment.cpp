#include "shell/environment.h"

#include "platform/dos.h"

std::optional<EnvironmentCopy> EnvCopy;

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The entry names the variable: its name, then "=" at once.
bool Names(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (Upper(entry[k]) != Upper(name[k])) return false;
  return true;
}

void MakeCopy() {
  if (EnvCopy) return;
  EnvCopy.emplace();
  const int n = EnvCount();
  for (int i = 1; i <= n; ++i) EnvCopy->entries.push_back(EnvStr(i));
}

}  // namespace

String255 GetEnvVar(const String255& name) {
  if (EnvCopy) {
    for (const String255& e : EnvCopy->entries)
      if (Names(e.View(), name.View())) return String255(e.View().substr(name.Length() + 1));
    return String255();
  }
  const int n = EnvCount();
  for (int i = 1; i <= n; ++i) {
    const String255 e = EnvStr(i);
    if (Names(e.View(), name.View())) return String255(e.View().substr(name.Length() + 1));
  }
  return String255();
}

int SetEnvVar(const String255& text) {
  MakeCopy();
  std::vector<String255>& entries = EnvCopy->entries;
  const std::size_t eq = text.View().find('=');
  if (eq == std::string_view::npos) return static_cast<int>(entries.size());
  String255 stored = text;
  for (std::size_t i = 0; i < eq; ++i)
    stored[i] = static_cast<std::uint8_t>(Upper(static_cast<char>(stored[i])));
  const std::string_view name = stored.View().substr(0, eq);
  const bool hasValue = text.Length() > eq + 1;
  for (String255& e : entries) {
    if (!Names(e.View(), name)) continue;
    if (hasValue) {
      e = stored;
    } else {
      e.Clear();
    }
    return static_cast<int>(entries.size());
  }
  if (hasValue) entries.push_back(stored);
  return static_cast<int>(entries.size());
}

std::vector<std::uint8_t> EnvironmentBlock() {
  std::vector<std::uint8_t> block;
  if (!EnvCopy) return block;
  for (const String255& e : EnvCopy->entries) {
    if (e.Length() == 0) continue;
    block.insert(block.end(), e.View().begin(), e.View().end());
    block.push_back(0);
  }
  if (!block.empty()) block.push_back(0);
  return block;
}
