/*
 * Korvane: driver library for the electronic fiscal signature device.
 *
 * Plain C interface. Every device export returns a 16-bit result code:
 * 0 is success, 1-34 the device's own status codes, then the link codes
 * (100, 104, 257, 258, 259 on the serial line; 1 and 2 over the network)
 * and 999 when the serial port given to the call cannot be opened.
 * Texts are 8-bit Windows-1253 strings. Texts handed back are counted
 * strings (BSTR) owned by the caller and reallocated by the library.
 *
 * The library keeps one connection for the whole process and is not
 * thread-safe: call it from one thread at a time.
 */
#ifndef KORVANE_H
#define KORVANE_H

#include <stdint.h>

/* Calling convention of the exports: the standard Windows one on 32-bit
 * Windows, plain C elsewhere. */
#if defined(_WIN32)
#define KORVANE_API __stdcall
#else
#define KORVANE_API
#endif

/* Symbol visibility: only what is declared here leaves the shared library. */
#if defined(_WIN32)
#if defined(KORVANE_BUILDING_LIBRARY)
#define KORVANE_EXTERN __declspec(dllexport)
#else
#define KORVANE_EXTERN __declspec(dllimport)
#endif
#else
#define KORVANE_EXTERN __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Counted strings. On Windows these are OLE's own; elsewhere the      */
/* library provides the same four functions with the same layout: a    */
/* 32-bit byte length stored just before the data, data zero-ended.    */
/* ------------------------------------------------------------------ */
#if defined(_WIN32)
#include <oleauto.h>
#else
typedef char OLECHAR;
typedef OLECHAR *BSTR;

KORVANE_EXTERN BSTR KORVANE_API SysAllocStringByteLen(const char *bytes, uint32_t length);
KORVANE_EXTERN int KORVANE_API SysReAllocString(BSTR *target, const OLECHAR *source);
KORVANE_EXTERN void KORVANE_API SysFreeString(BSTR text);
KORVANE_EXTERN uint32_t KORVANE_API SysStringByteLen(BSTR text);
#endif

/* ------------------------------------------------------------------ */
/* Platform hooks (Korvane extras, not device operations).            */
/* ------------------------------------------------------------------ */

/* Port N (1..20) opens this device path instead of KORVANE_COM<N> or
 * /dev/ttyS<N-1>. A NULL path removes the override. */
KORVANE_EXTERN void KORVANE_API KorvaneSetPortPath(int16_t port, const char *path);

/* Receives every message box the library shows: Windows-1253 text and
 * caption, the box's style flags; returns the button pressed (1 = OK).
 * NULL restores the default, which writes "caption: text" to stderr. */
typedef int (*KorvaneMessageBoxHandler)(const char *text, const char *caption, unsigned flags);
KORVANE_EXTERN void KORVANE_API KorvaneSetMessageBoxHandler(KorvaneMessageBoxHandler handler);

/* ------------------------------------------------------------------ */
/* Connection                                                         */
/* ------------------------------------------------------------------ */

/* mode 1: network (SDNP/UDP to address), 0: serial line. Opens nothing. */
KORVANE_EXTERN void KORVANE_API ConnType(uint8_t mode, const char *address);
/* Opens the link: port at 115200 baud (V) or 9600 baud (O). 1 = ready. */
KORVANE_EXTERN uint8_t KORVANE_API VOpenSerial(int16_t port);
KORVANE_EXTERN uint8_t KORVANE_API OOpenSerial(int16_t port);
KORVANE_EXTERN void KORVANE_API VCloseSerial(int16_t port);
KORVANE_EXTERN void KORVANE_API CCloseSerial(int16_t port);

/* ------------------------------------------------------------------ */
/* Status                                                             */
/* ------------------------------------------------------------------ */

/* "?/": *status is 38 when the device raises its status flag, else 0. */
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceStatus(int16_t port, int16_t *status);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_H */
