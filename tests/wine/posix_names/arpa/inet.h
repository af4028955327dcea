// The shared test fixtures name the POSIX socket headers; under Windows the
// same declarations come from Winsock.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
