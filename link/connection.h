// Connection selection and the steps of the convention every device export follows
// (open the given port, one command over the chosen link, close the port), which the
// exports take as one scope through link/device_call.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/result_codes.h"
#include "platform/serial_port.h"

namespace korvane::link {

inline constexpr platform::SerialSettings kFastLine{115200, 'N', 8, 1};
inline constexpr platform::SerialSettings kSlowLine{9600, 'N', 8, 1};

void ConnType(uint8_t mode, const char *address);
uint8_t VOpenSerial(int16_t port);
uint8_t OOpenSerial(int16_t port);
void CloseSerial(int16_t port);  // VCloseSerial and CCloseSerial

struct Backend;
// The link ConnType chose: its name, the block size a document may use, its base64 rule.
const Backend &CurrentLink();

// Opens a non-zero port with the given line settings (it becomes the current
// port) and, with purge, purges the current port. Nothing happens over the network.
// kPortOpenFailed when the port cannot be opened.
ResultCode BeginDeviceCall(int16_t port, const platform::SerialSettings &line = kFastLine, bool purge = true);
// Same for the exports that always talk over the serial line, whatever the link.
ResultCode BeginSerialCall(int16_t port, bool purge, const platform::SerialSettings &line = kFastLine);

// Throws away what the device sent unasked on the current link (nothing to do over the network).
void PurgeLink();
// The same on the serial line, for the exports that always use it.
void PurgeSerialLine();

// One command over the selected link. On success the reply text (fields after
// the three status fields) is copied into reply, cut to reply_size - 1 bytes and
// zero-ended; after any failure, the device's refusals included, reply is left
// empty on either link. reply may be null.
ResultCode DeviceExchange(std::string_view command, char *reply, std::size_t reply_size);
// The serial link, whatever the link chosen (for the exports that insist on it).
ResultCode SerialDeviceExchange(std::string_view command, char *reply, std::size_t reply_size);
// The same over the given backend.
ResultCode ExchangeOver(const Backend &backend, std::string_view command, char *reply, std::size_t reply_size);
// As DeviceExchange, but a refusal's reply is left as the backend copied it:
// GetDeviceStatus reads its flag from the last reply even while the device says busy.
ResultCode DeviceExchangeKeepingRefusal(std::string_view command, char *reply, std::size_t reply_size);

// True when a failed exchange surely left the device as it was: the device answered with its
// own refusal, or the command never went out. After any other failure (no reply, a garbled or
// lost answer) nobody knows whether the device carried the command out.
bool CommandNotTaken(ResultCode code);

// Closes a non-zero port, whatever the link.
void EndDeviceCall(int16_t port);

}  // namespace korvane::link
