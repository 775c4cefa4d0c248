#include "shell/environment.h"

#include "platform/dos.h"

String255 GetEnvVar(const String255& name) {
  const int n = EnvCount();
  for (int i = 1; i <= n; ++i) {
    const String255 e = EnvStr(i);
    const std::string_view v = e.View();
    if (v.size() <= name.Length() || v[name.Length()] != '=') continue;
    bool same = true;
    for (std::size_t k = 0; k < name.Length() && same; ++k) {
      char a = v[k], b = static_cast<char>(name[k]);
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return String255(v.substr(name.Length() + 1));
  }
  return String255();
}
