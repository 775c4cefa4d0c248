// Length-prefixed text: a length byte and room for N characters. Every
// operation that would lengthen it past N cuts silently, as the runtime's
// strings do; the kit's texts are the 255 form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class PString {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");

 public:
  static constexpr std::size_t kRoom = N;

  constexpr PString() = default;
  PString(std::string_view text) { Assign(text); }  // NOLINT: texts convert like the runtime's
  PString(const char* text) { Assign(text); }       // NOLINT
  template <std::size_t M>
  PString(const PString<M>& other) {  // NOLINT
    Assign(other.View());
  }

  std::size_t Length() const { return m_bytes[0]; }
  bool Empty() const { return m_bytes[0] == 0; }
  // Zero-based access to the characters.
  std::uint8_t operator[](std::size_t i) const { return m_bytes[1 + i]; }
  std::uint8_t& operator[](std::size_t i) { return m_bytes[1 + i]; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(m_bytes.data() + 1), m_bytes[0]};
  }
  std::string Str() const { return std::string(View()); }

  void Assign(std::string_view text) {
    const std::size_t n = text.size() < N ? text.size() : N;
    std::memcpy(m_bytes.data() + 1, text.data(), n);
    m_bytes[0] = static_cast<std::uint8_t>(n);
  }
  void SetLength(std::size_t n) { m_bytes[0] = static_cast<std::uint8_t>(n < N ? n : N); }
  void Clear() { m_bytes[0] = 0; }

  PString& operator+=(char c) {
    if (m_bytes[0] < N) m_bytes[1 + m_bytes[0]++] = static_cast<std::uint8_t>(c);
    return *this;
  }
  PString& operator+=(std::string_view text) {
    for (char c : text) {
      if (m_bytes[0] >= N) break;
      m_bytes[1 + m_bytes[0]++] = static_cast<std::uint8_t>(c);
    }
    return *this;
  }
  template <std::size_t M>
  PString& operator+=(const PString<M>& other) {
    return *this += other.View();
  }
  PString& operator+=(const char* text) { return *this += std::string_view(text); }

  // Removes count characters from zero-based position pos.
  void Delete(std::size_t pos, std::size_t count) {
    const std::size_t len = m_bytes[0];
    if (pos >= len) return;
    if (count > len - pos) count = len - pos;
    std::memmove(m_bytes.data() + 1 + pos, m_bytes.data() + 1 + pos + count, len - pos - count);
    m_bytes[0] = static_cast<std::uint8_t>(len - count);
  }

  bool Contains(char c) const { return View().find(c) != std::string_view::npos; }

  friend bool operator==(const PString& a, const PString& b) { return a.View() == b.View(); }
  friend bool operator==(const PString& a, std::string_view b) { return a.View() == b; }

 private:
  std::array<std::uint8_t, N + 1> m_bytes{};
};

template <std::size_t N>
PString<N> operator+(PString<N> a, std::string_view b) {
  a += b;
  return a;
}
template <std::size_t N, std::size_t M>
PString<N> operator+(PString<N> a, const PString<M>& b) {
  a += b.View();
  return a;
}

using String255 = PString<255>;
