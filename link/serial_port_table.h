// The table of open serial ports and the byte operations on it, by port number (0..20).
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace korvane::link {

// Resolves the port's path (override, KORVANE_COM<N>, /dev/ttyS<N-1>) and opens it.
// False for ports outside 1..20 and for paths that do not open.
bool OpenComPort(int16_t port, const platform::SerialSettings &settings);
void CloseComPort(int16_t port);
void PurgeComPort(int16_t port);
std::size_t ComBytesWaiting(int16_t port);
uint8_t ComReadByte(int16_t port);
void ComWriteBytes(int16_t port, const uint8_t *bytes, std::size_t count);
void ComWriteByte(int16_t port, uint8_t byte);
bool ComWaitForInput(int16_t port, uint32_t timeout_ms);
bool ComPortIsOpen(int16_t port);
// Writes the link's decision to the port's wire trace (KORVANE_TRACE), if it has one.
void ComNote(int16_t port, const std::string &text);

void SetPortPath(int16_t port, const char *path);
// The path port opens, cut into buffer; its full length (0 outside 1..20).
uint32_t CopyPortPath(int16_t port, char *buffer, uint32_t size);

}  // namespace korvane::link
