// Protocol time-outs, tries and pass limits, at the device protocol's values.
#pragma once

#include <cstdint>

#include "protocol/sdnp_datagram.h"

namespace korvane::link {

struct LinkTiming {
  // Serial exchange.
  uint32_t enquiry_answer_ms = 1000;
  uint32_t command_ack_ms = 3000;
  uint32_t reply_start_ms = 2000;
  uint32_t reply_byte_ms = 500;
  // Added to reply_start_ms for the deadline of one reply attempt: a 300-byte frame
  // takes about a third of a second at 9600 baud.
  uint32_t reply_frame_ms = 1000;
  uint32_t pass_sleep_ms = 800;
  int enquiry_tries = 3;
  int command_tries = 3;
  int reply_attempts = 3;
  int busy_pass_limit = 20;
  int failed_pass_limit = 6;
  // SDNP.
  uint32_t sdnp_query_ms = 500;
  uint32_t sdnp_sync_ms = 400;
  uint32_t sdnp_request_ms = 1000;
  uint32_t sdnp_link_idle_ms = 4000;
  int sdnp_query_tries = 8;
  int sdnp_sync_tries = 8;
  int sdnp_request_cycles = 6;
  // NAKs and RSTs one request takes before it gives up: they do not use a
  // cycle, so without a bound a device that turns back every REQ holds the
  // caller for ever. Enough for a device that stumbles a few times in a row.
  int sdnp_request_bounces = 12;
  uint16_t sdnp_port = protocol::sdnp::kDefaultPort;
  // Signing flows: how long a busy device or a block that will not open is asked again before 14.
  uint32_t signing_wait_ms = 30000;
  // Line reports ("Q/" rounds of RFLM, ADHMEZReport and OrvoZReportJ): a device that never sends
  // the last line is given up on after this many lines or this long, whichever comes first.
  // A real report is a few dozen lines; ten minutes still lets some 300 lines through even if
  // each comes at the very end of the 2 s reply wait, and stops a device that keeps answering
  // late before it holds the caller for days.
  long report_line_rounds = 100000;
  uint32_t report_time_ms = 10 * 60 * 1000;
};

}  // namespace korvane::link
