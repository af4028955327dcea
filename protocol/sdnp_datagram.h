// SDNP datagram codec, shared by the library and the virtual device.
// Header (all 16-bit fields little-endian): id, fsn, opcode, flags, data
// length, data checksum, header checksum; then the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::protocol::sdnp {

inline constexpr uint16_t kHostId = 0xE18F;
inline constexpr uint16_t kDeviceId = 0x7A2D;
inline constexpr uint16_t kChecksumSeed = 0xAA55;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kMaxFrame = 512;
inline constexpr std::size_t kMaxData = kMaxFrame - kHeaderSize;
inline constexpr uint16_t kDefaultPort = 24222;

enum Opcode : uint8_t {
  kQry = 0x00,
  kAct = 0x01,
  kRst = 0x10,
  kSyn = 0x11,
  kAck = 0x12,
  kNak = 0x13,
  kReq = 0x21,
  kRep = 0x22,
};

struct Frame {
  uint16_t id = 0;
  uint16_t fsn = 0;
  uint8_t opcode = 0;
  uint8_t flags = 0;
  uint16_t data_length = 0;
  uint16_t data_checksum = 0;
  uint16_t header_checksum = 0;
  std::string data;
};

// 0xAA55 plus every byte, 16-bit wrap.
uint16_t Checksum(std::string_view bytes);

// A whole datagram with both checksums filled in. data must fit kMaxData.
std::string BuildFrame(uint16_t id, uint16_t fsn, uint8_t opcode, uint8_t flags, std::string_view data);

enum class DecodeError { kNone, kTooSmall, kTooLarge, kHeaderChecksum, kLength, kId };

// Checks size, header checksum, length and id (expected_id) in that order;
// the data checksum is left to the caller (DataChecksumOk).
DecodeError DecodeFrame(std::string_view datagram, uint16_t expected_id, Frame *frame);
bool DataChecksumOk(const Frame &frame);

}  // namespace korvane::protocol::sdnp
