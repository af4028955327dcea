// The device command exports: identity and clock, header and tax set-up,
// fiscal reports, fiscal memory, and the rendering of status codes.
#pragma once

#include <cstdint>

#include "korvane.h"
#include "link/result_codes.h"

namespace korvane::commands {

// Status and error presentation: a box for codes 1-254 other than 38.
int32_t AutoDisplayStatus(uint16_t code, int16_t language);

// Identity and clock.
ResultCode GetDeviceID(int16_t port, BSTR *id);
ResultCode GetDeviceInfo(int16_t port, BSTR *first, BSTR *second, BSTR *third);
ResultCode GetRTC(int16_t port, BSTR *date, BSTR *time);
ResultCode SetRTC(int16_t port, const char *date, const char *time);
ResultCode LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third, int32_t *fourth);
ResultCode LCDMessage(int16_t port, const char *text, int16_t line);
ResultCode SendSingleTXT(int16_t port, const char *text);
ResultCode RawExchange(int16_t port, const char *command, char *reply, uint32_t size);

// Header and tax set-up.
ResultCode SetHeader(int16_t port, int16_t mode1, const char *line1, int16_t mode2, const char *line2, int16_t mode3,
                     const char *line3, int16_t mode4, const char *line4, int16_t mode5, const char *line5,
                     int16_t mode6, const char *line6);
ResultCode SetHeaderNCR(int16_t port, int16_t mode1, const char *line1, int16_t mode2, const char *line2, int16_t mode3,
                        const char *line3, int16_t mode4, const char *line4, int16_t mode5, const char *line5);
ResultCode SetHeaderTAXI(int16_t port, int16_t leading, int16_t mode1, const char *line1, int16_t mode2,
                         const char *line2, int16_t mode3, const char *line3, int16_t mode4, const char *line4,
                         int16_t mode5, const char *line5, int16_t mode6, const char *line6);
ResultCode OrvoSetVatRates(int16_t port, const char *rate1, const char *rate2, const char *rate3, const char *rate4,
                           const char *rate5);
ResultCode OrvoSetRecStd(int16_t port, int16_t selector, const char *text);

// Fiscal reports, printed by the device.
ResultCode GetReportXZ(int16_t port, int16_t first, int16_t second);
ResultCode GetReportDate(int16_t port, const char *from_date, const char *to_date);
ResultCode GetReportZ2Z(int16_t port, int16_t first_z, int16_t last_z);

// Fiscal memory.
ResultCode RFM(int16_t port, BSTR *summary);
ResultCode RFMREC(int16_t port, int16_t kind, int16_t number, BSTR *record);
// Runs the device's line report; every line goes to the window (see window_text.h).
// kReportUnfinished when the report's last line did not come within its bound.
ResultCode RFLM(int16_t port, void *window);

}  // namespace korvane::commands
