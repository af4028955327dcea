/*
 * Encodes and decodes SDNP datagrams: a 12-byte little-endian header with two seeded checksums,
 * then at most 500 data bytes. DecodeFrame verifies the header and leaves the data checksum to
 * DataChecksumOk.
 */
#include "protocol/sdnp_datagram.h"

namespace korvane::protocol::sdnp {
namespace {

void Put16(std::string &out, std::size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

uint16_t Get16(std::string_view in, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

}  // namespace

uint16_t Checksum(std::string_view bytes) {
  uint16_t sum = kChecksumSeed;
  for (char c : bytes) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

std::string BuildFrame(uint16_t id, uint16_t fsn, uint8_t opcode, uint8_t flags, std::string_view data) {
  // Longer data is cut at kMaxData, so the header's length and checksum describe the bytes
  // actually sent.
  if (data.size() > kMaxData) data = data.substr(0, kMaxData);
  std::string out(kHeaderSize, '\0');
  Put16(out, 0, id);
  Put16(out, 2, fsn);
  out[4] = static_cast<char>(opcode);
  out[5] = static_cast<char>(flags);
  Put16(out, 6, static_cast<uint16_t>(data.size()));
  Put16(out, 8, Checksum(data));
  // The data checksum goes into bytes 8 and 9 first because the header checksum covers bytes 0 to
  // 9, that field included.
  Put16(out, 10, Checksum(std::string_view(out).substr(0, 10)));
  out.append(data);
  return out;
}

DecodeError DecodeFrame(std::string_view datagram, uint16_t expected_id, Frame *frame) {
  if (datagram.size() < kHeaderSize) return DecodeError::kTooSmall;
  if (datagram.size() > kMaxFrame) return DecodeError::kTooLarge;
  Frame f;
  f.id = Get16(datagram, 0);
  f.fsn = Get16(datagram, 2);
  f.opcode = static_cast<uint8_t>(datagram[4]);
  f.flags = static_cast<uint8_t>(datagram[5]);
  f.data_length = Get16(datagram, 6);
  f.data_checksum = Get16(datagram, 8);
  f.header_checksum = Get16(datagram, 10);
  if (Checksum(datagram.substr(0, 10)) != f.header_checksum) return DecodeError::kHeaderChecksum;
  // The length field must account for every byte after the header, so a datagram with trailing
  // bytes or one cut short fails here.
  if (datagram.size() != static_cast<std::size_t>(f.data_length) + kHeaderSize) return DecodeError::kLength;
  if (f.id != expected_id) return DecodeError::kId;
  f.data.assign(datagram.substr(kHeaderSize));
  if (frame) *frame = std::move(f);
  return DecodeError::kNone;
}

bool DataChecksumOk(const Frame &frame) {
  // Empty data passes whatever its checksum field says.
  return frame.data.empty() || Checksum(frame.data) == frame.data_checksum;
}

}  // namespace korvane::protocol::sdnp
