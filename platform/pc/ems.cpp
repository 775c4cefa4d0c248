#include "platform/pc/ems.h"

#include <string_view>

#include "platform/pc/machine.h"

namespace {

// The driver's device name, where a program looks for it: at offset 0Ah
// of interrupt 67h's segment.
constexpr std::string_view kDeviceName = "EMMXXXX0";
constexpr std::uint16_t kNameOffset = 0x000A;

// Status codes in AH.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kBadHandle = 0x83;
constexpr std::uint8_t kBadFunction = 0x84;
constexpr std::uint8_t kNotEnoughTotal = 0x87;
constexpr std::uint8_t kNotEnoughFree = 0x88;
constexpr std::uint8_t kZeroPages = 0x89;
constexpr std::uint8_t kBadLogicalPage = 0x8A;
constexpr std::uint8_t kBadPhysicalPage = 0x8B;
constexpr std::uint16_t kUnmap = 0xFFFF;

}  // namespace

ExpandedMemory::ExpandedMemory(Machine& machine, const EmsConfig& config)
    : m_machine(machine), m_config(config) {
  for (std::size_t i = 0; i < kDeviceName.size(); ++i)
    m_machine.WriteB(Machine::Linear(kDriverSegment, static_cast<std::uint16_t>(kNameOffset + i)),
                     static_cast<std::uint8_t>(kDeviceName[i]));
  m_machine.SetVector(0x67, static_cast<std::uint32_t>(kDriverSegment) << 16);
}

std::uint16_t ExpandedMemory::FreePages() const {
  std::size_t used = 0;
  for (const auto& [handle, pages] : m_handles) used += pages.size();
  return static_cast<std::uint16_t>(m_config.pages - used);
}

// The frame holds the mapped page's live bytes; they go back to the page
// before another takes its place.
void ExpandedMemory::SaveFrame(std::uint8_t physical) {
  Mapped& m = m_frame[physical];
  if (m.page == kUnmap) return;
  std::vector<std::uint8_t>& page = m_handles[m.handle][m.page];
  const std::uint32_t at = Machine::Linear(kFrameSegment, 0) + physical * kPageBytes;
  for (std::uint32_t i = 0; i < kPageBytes; ++i) page[i] = m_machine.ReadB(at + i);
  m.page = kUnmap;
}

void ExpandedMemory::Map(Registers& r) {
  const auto h = m_handles.find(r.dx);
  if (h == m_handles.end()) return r.SetAh(kBadHandle);
  if (r.Al() >= kPhysicalPages) return r.SetAh(kBadPhysicalPage);
  if (r.bx != kUnmap && r.bx >= h->second.size()) return r.SetAh(kBadLogicalPage);
  SaveFrame(r.Al());
  if (r.bx != kUnmap) {
    const std::vector<std::uint8_t>& page = h->second[r.bx];
    const std::uint32_t at = Machine::Linear(kFrameSegment, 0) + r.Al() * kPageBytes;
    for (std::uint32_t i = 0; i < kPageBytes; ++i) m_machine.WriteB(at + i, page[i]);
    m_frame[r.Al()] = {r.dx, r.bx};
  }
  r.SetAh(kOk);
}

void ExpandedMemory::Deallocate(Registers& r) {
  const auto h = m_handles.find(r.dx);
  if (h == m_handles.end()) return r.SetAh(kBadHandle);
  for (Mapped& m : m_frame)
    if (m.page != kUnmap && m.handle == r.dx) m.page = kUnmap;
  m_handles.erase(h);
  r.SetAh(kOk);
}

void ExpandedMemory::Interrupt(std::uint8_t, Registers& r) {
  switch (r.Ah()) {
    case 0x40: return r.SetAh(kOk);
    case 0x41: r.bx = kFrameSegment; return r.SetAh(kOk);
    case 0x42:
      r.bx = FreePages();
      r.dx = m_config.pages;
      return r.SetAh(kOk);
    case 0x43:
      if (r.bx == 0) return r.SetAh(kZeroPages);
      if (r.bx > m_config.pages) return r.SetAh(kNotEnoughTotal);
      if (r.bx > FreePages()) return r.SetAh(kNotEnoughFree);
      m_handles[m_nextHandle].assign(r.bx, std::vector<std::uint8_t>(kPageBytes));
      r.dx = m_nextHandle++;
      return r.SetAh(kOk);
    case 0x44: return Map(r);
    case 0x45: return Deallocate(r);
    case 0x46: r.SetAl(m_config.version); return r.SetAh(kOk);
    default: return r.SetAh(kBadFunction);
  }
}
