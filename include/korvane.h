/*
 * Korvane: driver library for the electronic fiscal signature device.
 *
 * Plain C interface. Every device export returns a 16-bit result code:
 * 0 is success, 1-34 the device's own status codes, then the link codes
 * (100, 104, 257, 258, 259 on the serial line; 1 and 2 over the network),
 * 999 when the serial port given to the call cannot be opened, and 1010,
 * at once and with nothing sent, when a call finds no link open (port 0
 * before VOpenSerial/OOpenSerial, or the network before its open export).
 * Texts are 8-bit Windows-1253 strings. Texts handed back are counted
 * strings (BSTR) owned by the caller and reallocated by the library.
 *
 * The library keeps one connection for the whole process. Every export
 * holds one process-wide lock for its whole call, so calls from several
 * threads run one after another and each gets its own answer (two threads
 * on two ports passing their port to every call are safe). The lock does
 * not keep a sequence of calls together: a document's start, blocks and
 * close from two threads still interleave, and port 0 or ConnType act on
 * the one shared connection. The message-box, window-text, message-pump
 * and SDNP-log hooks run inside a call, with the lock held: they must not
 * call the library (on the same thread that re-enters a half-done call;
 * waiting there for another thread that calls it never ends).
 */
#ifndef KORVANE_H
#define KORVANE_H

#include <stdint.h>

/* The library's version; KorvaneVersion() tells the one actually loaded. */
#define KORVANE_VERSION_MAJOR 0
#define KORVANE_VERSION_MINOR 2
#define KORVANE_VERSION_PATCH 0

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
#elif defined(KORVANE_STATIC)
/* Linked from the static archive into the program itself. */
#define KORVANE_EXTERN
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
#include <wtypes.h> /* what <oleauto.h> needs declared first */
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
/* The device path port N opens, by the rule above, zero-ended into buffer
 * (cut to size - 1 bytes). Returns the path's full length; 0 for a port
 * outside 1..20. */
KORVANE_EXTERN uint32_t KORVANE_API KorvaneGetPortPath(int16_t port, char *buffer, uint32_t size);

/* Receives every message box the library shows: Windows-1253 text and
 * caption, the box's style flags; returns the button pressed (1 = OK).
 * NULL restores the default, which writes "caption: text" to stderr. */
typedef int (*KorvaneMessageBoxHandler)(const char *text, const char *caption, unsigned flags);
KORVANE_EXTERN void KORVANE_API KorvaneSetMessageBoxHandler(KorvaneMessageBoxHandler handler);

/* ------------------------------------------------------------------ */
/* Version and result texts (Korvane extras)                          */
/* ------------------------------------------------------------------ */

/* "MAJOR.MINOR.PATCH" of the loaded library; a constant text, not to be freed. */
KORVANE_EXTERN const char *KORVANE_API KorvaneVersion(void);

/* Result codes with a meaning of their own (1-34 are the device's codes). */
#define KORVANE_OK 0
#define KORVANE_NET_SOCKET_FAILURE 1 /* network link; on the serial line, device code 1 */
#define KORVANE_NET_NO_ANSWER 2      /* network link; on the serial line, device code 2 */
#define KORVANE_DEVICE_BUSY 14
#define KORVANE_STATUS_FLAG 38 /* GetDeviceStatus's flag value, not an error */
#define KORVANE_ENQUIRY_REFUSED 100
#define KORVANE_NO_ACCEPTABLE_REPLY 104
#define KORVANE_NO_REPLY_START 257
#define KORVANE_COMMAND_NOT_ACKNOWLEDGED 258
#define KORVANE_ENQUIRY_NOT_ACKNOWLEDGED 259
#define KORVANE_PORT_OPEN_FAILED 999
#define KORVANE_BAD_ARGUMENT 1001
#define KORVANE_COMMAND_TOO_LONG 1002
#define KORVANE_UNSAFE_DEVICE_TEXT 1003
#define KORVANE_FILE_HOLDS_ZERO_BYTE 1004
#define KORVANE_SIGNED_NOT_FILED 1005  /* the device signed or closed: never repeat */
#define KORVANE_ARCHIVE_UNAVAILABLE 1006 /* nothing signed or closed */
#define KORVANE_FILE_UNREADABLE 1007
#define KORVANE_REPORT_UNFINISHED 1008
#define KORVANE_NO_OPEN_DOCUMENT 1009
#define KORVANE_NO_LINK_OPEN 1010
#define KORVANE_NOTHING_TO_RECOVER 65535 /* AutoSignerRecover */

#define KORVANE_LINK_SERIAL 0
#define KORVANE_LINK_NETWORK 1
#define KORVANE_ENGLISH 0
#define KORVANE_GREEK 1

/* The text of a result code as the given link returns it (1 and 2 differ),
 * in English (0) or Greek (any other value), UTF-8, zero-ended into buffer
 * and cut to size - 1 bytes at a character boundary. Returns the text's full
 * length in bytes; buffer may be NULL with size 0 to ask for it. Every code
 * has a text. KorvaneResultText: one line saying what happened;
 * KorvaneResultAction: what to do about it, lines joined by "\n", empty
 * when there is nothing to do. Neither talks to the device. */
KORVANE_EXTERN uint32_t KORVANE_API KorvaneResultText(uint16_t code, int16_t link, int16_t language, char *buffer,
                                                      uint32_t size);
KORVANE_EXTERN uint32_t KORVANE_API KorvaneResultAction(uint16_t code, int16_t link, int16_t language,
                                                        char *buffer, uint32_t size);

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

/* ------------------------------------------------------------------ */
/* Device commands */
/* ------------------------------------------------------------------ */
/* Every command export opens a non-zero port for the call and closes it
 * again (0 uses the port already open, or the network link). Results as
 * above; 1001 when an argument cannot be sent (a NULL pointer, a date or
 * time text shorter than its fixed form, a selector out of range), and then
 * nothing is sent. Out-strings are reallocated, never freed; a failed read
 * empties them on either link, a port that does not open (999) leaves them. */

/* Receives every window text RFLM sets, with the window handle passed to
 * RFLM, synchronously and in order (Windows-1253). NULL removes it. */
typedef void (*KorvaneWindowTextHandler)(void *window, const char *text);
KORVANE_EXTERN void KORVANE_API KorvaneSetWindowTextHandler(KorvaneWindowTextHandler handler);

/* Shows the code's texts in a message box (English for language 0, Greek
 * otherwise); nothing for 0, 38 and codes from 255 up. Returns the code when
 * no box is shown, else the button pressed. */
KORVANE_EXTERN int32_t KORVANE_API AutoDisplayStatus(uint16_t code, int16_t language);

/* "a/": the device's identification. */
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceID(int16_t port, BSTR *id);
/* "v/": three information words; left untouched when a reply that did come
 * is short, emptied when the call fails. */
KORVANE_EXTERN uint16_t KORVANE_API GetDeviceInfo(int16_t port, BSTR *first, BSTR *second, BSTR *third);
/* "t/": date DDMMYY and time HHMMSS, as the device sends them. */
KORVANE_EXTERN uint16_t KORVANE_API GetRTC(int16_t port, BSTR *date, BSTR *time);
/* "T/": sets the clock from DD/MM/YYYY and HH:MM:SS. */
KORVANE_EXTERN uint16_t KORVANE_API SetRTC(int16_t port, const char *date, const char *time);
/* "Z/": the last closed Z number and three more figures; untouched on failure. */
KORVANE_EXTERN uint16_t KORVANE_API LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third,
                                          int32_t *fourth);
/* "7/": up to 16 characters on a display line. */
KORVANE_EXTERN uint16_t KORVANE_API LCDMessage(int16_t port, const char *text, int16_t line);
/* Up to 16 characters sent as the whole command. */
KORVANE_EXTERN uint16_t KORVANE_API SendSingleTXT(int16_t port, const char *text);
/* (Korvane extra) A whole command as given, and the device's reply: its fields after the
 * three status fields, without the last "/", zero-ended into reply and cut to size - 1 bytes (empty after any
 * failure; reply may be NULL with size 0). The result is the device's status or the link's
 * code; a command the link cannot carry is 1002, sent nowhere. */
KORVANE_EXTERN uint16_t KORVANE_API KorvaneExchange(int16_t port, const char *command, char *reply, uint32_t size);

/* "H/": the printed header, each line with its print mode. */
KORVANE_EXTERN uint16_t KORVANE_API SetHeader(int16_t port, int16_t mode1, const char *line1, int16_t mode2,
                                              const char *line2, int16_t mode3, const char *line3, int16_t mode4,
                                              const char *line4, int16_t mode5, const char *line5, int16_t mode6,
                                              const char *line6);
KORVANE_EXTERN uint16_t KORVANE_API SetHeaderNCR(int16_t port, int16_t mode1, const char *line1, int16_t mode2,
                                                 const char *line2, int16_t mode3, const char *line3, int16_t mode4,
                                                 const char *line4, int16_t mode5, const char *line5);
KORVANE_EXTERN uint16_t KORVANE_API SetHeaderTAXI(int16_t port, int16_t leading, int16_t mode1, const char *line1,
                                                  int16_t mode2, const char *line2, int16_t mode3, const char *line3,
                                                  int16_t mode4, const char *line4, int16_t mode5, const char *line5,
                                                  int16_t mode6, const char *line6);
/* "b/": the five VAT rates; always over the serial line. */
KORVANE_EXTERN uint16_t KORVANE_API OrvoSetVatRates(int16_t port, const char *rate1, const char *rate2,
                                                    const char *rate3, const char *rate4, const char *rate5);
/* "S/": one receipt standard field, selector 1 to 7; always over the serial line. */
KORVANE_EXTERN uint16_t KORVANE_API OrvoSetRecStd(int16_t port, int16_t selector, const char *text);

/* "x/", "f/" (DD/MM/YYYY dates), "z/": reports printed by the device. */
KORVANE_EXTERN uint16_t KORVANE_API GetReportXZ(int16_t port, int16_t first, int16_t second);
KORVANE_EXTERN uint16_t KORVANE_API GetReportDate(int16_t port, const char *from_date, const char *to_date);
KORVANE_EXTERN uint16_t KORVANE_API GetReportZ2Z(int16_t port, int16_t first_z, int16_t last_z);

/* "g/": the fiscal memory summary, verbatim. A given port opens at 9600 baud. */
KORVANE_EXTERN uint16_t KORVANE_API RFM(int16_t port, BSTR *summary);
/* "r/": one record of kind 0-3 by number, verbatim. A given port opens at 9600 baud. */
KORVANE_EXTERN uint16_t KORVANE_API RFMREC(int16_t port, int16_t kind, int16_t number, BSTR *record);
/* "A/" then "Q/" until the last line: every line goes to the window text
 * handler, each followed by an empty text. 1008 when the last line has not
 * come after 100,000 lines or ten minutes; a failed "Q/" gives its code. */
KORVANE_EXTERN uint16_t KORVANE_API RFLM(int16_t port, void *window);

/* ------------------------------------------------------------------ */
/* Signature blocks and the archive                                   */
/* ------------------------------------------------------------------ */
/* The device signs the data passed between an open ("{/") and a close
 * ("}/"). Counted strings are set even when the call fails; look at the
 * result first. */
KORVANE_EXTERN uint16_t KORVANE_API BeginSignatureBlock(int16_t port, int16_t recovery);
/* One block of the document: plain "@/" until the first text holding a
 * control or 8-bit byte, base64 "&/" from then on. */
KORVANE_EXTERN uint16_t KORVANE_API SendBlock(int16_t port, const char *text);
/* Closes the block: total (8 digits), daily count (4), date YYMMDD, time
 * HHMM, signature, device serial, Z number (4). */
KORVANE_EXTERN uint16_t KORVANE_API EndSignatureBlock(int16_t port, BSTR *total, BSTR *daily, BSTR *date, BSTR *time,
                                                      BSTR *signature, BSTR *serial, BSTR *z_number);
/* "$/": signature number `number` (0 = the last one), five words as sent. */
KORVANE_EXTERN uint16_t KORVANE_API LastSignature(int16_t port, int16_t number, BSTR *total, BSTR *daily, BSTR *date,
                                                  BSTR *time, BSTR *signature);
/* "^/": cancels the open block; five words as sent. */
KORVANE_EXTERN uint16_t KORVANE_API CancelSignatureBlock(int16_t port, BSTR *first, BSTR *second, BSTR *third,
                                                         BSTR *fourth, BSTR *fifth);
/* Signs one document and files it under root (a folder ending in the
 * folder separator; made when missing) in the open day's Z folder: start
 * once, send each block, end once. A non-zero port is opened and left open;
 * later calls pass 0. recovery 1 re-signs an archived document (signature
 * line only). The filed document is always exactly the bytes the device
 * signed:
 * - blocks and the end are taken only while a started document is open
 *   (1009 otherwise, nothing sent). A block or close the device refused
 *   leaves the document open; one whose answer was lost ends it (start again).
 * - 1006: nothing was signed, the archive could not hold the document (the
 *   device's block was cancelled instead of closed).
 * - 1005: signed, not filed as it should be: the line is handed back and
 *   the document kept under a safe name ("*.unfiled"). Never sign it again.
 * A failed end sets line empty (unless the port could not be opened). */
KORVANE_EXTERN uint16_t KORVANE_API AutoStartSignatureBlock(int16_t port, const char *root, int16_t recovery);
KORVANE_EXTERN uint16_t KORVANE_API AutoSendBlock(int16_t port, const char *text, int16_t convert_greek,
                                                  int16_t skip_archive);
KORVANE_EXTERN uint16_t KORVANE_API AutoEndSignatureBlock(int16_t port, BSTR *line, int16_t recovery);
/* Signs a whole file and files it in folder; line receives the signature
 * line. 1001 for an empty name, 1007 when the file cannot be opened or read,
 * 1004 for a file holding a zero byte, 1006 when the copy in folder cannot
 * be made or written (nothing signed), 1005 as above. */
KORVANE_EXTERN uint16_t KORVANE_API AutoSendSignatureFile(int16_t port, const char *file_name, const char *folder,
                                                          int16_t convert_greek, BSTR *line, int16_t recovery);
/* Issues the Z closure and writes its Z file in folder. Once the device has
 * closed the day, every later failure returns 1005 (never a code that says
 * nothing happened: do not close again) after a message box; AutoCheckZReport
 * can write the missing Z file later. A closure record whose serial, date or
 * time cannot name a file has its closure word kept as Z<nnnn>_c.unfiled. */
KORVANE_EXTERN uint16_t KORVANE_API AutoGetZ(int16_t port, const char *folder);
/* Writes the missing Z files: the last closure (all 0) or every closure.
 * Closes nothing: 1003 for a device reply that cannot name a Z file (a "Z/"
 * reply without a closure number in 0..32767 included), 1006 when a Z file
 * cannot be created. */
KORVANE_EXTERN uint16_t KORVANE_API AutoCheckZReport(int16_t port, const char *folder, int16_t all);
/* Collect the device's line report into <name>_a.txt and <name>_b.txt;
 * always over the serial line. 0 only when the report was filed and the
 * device took the command around it ("x/2/0/"; "x/2/1/1/1/" and "}/"),
 * else: 999 "A/" failed, 1003 an unsafe report name, 1005 the files not
 * flushed, 1006 a report file could not be created, 1008 no last line
 * within RFLM's bound, or the code of the exchange that failed; the lines
 * so far stay on disk. */
KORVANE_EXTERN uint16_t KORVANE_API ADHMEZReport(int16_t port, const char *folder);
KORVANE_EXTERN uint16_t KORVANE_API OrvoZReportJ(int16_t port, const char *folder);
/* Re-signs every document of the open day's Z folder under root after the
 * device lost its working memory. 65535 when that folder holds nothing. */
KORVANE_EXTERN uint16_t KORVANE_API AutoSignerRecover(int16_t port, const char *root);

/* Network link hooks */
/* Called once per poll while the library waits for the device over the
 * network (several times a second at least), so that a program can let its
 * own event loop take one pending event. It must return promptly and must
 * not call back into the library. NULL (the default) dispatches one pending
 * window message on Windows (a quit message is posted again when the call
 * returns) and does nothing elsewhere. */
typedef void (*KorvaneMessagePump)(void);
KORVANE_EXTERN void KORVANE_API KorvaneSetMessagePump(KorvaneMessagePump pump);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_H */
