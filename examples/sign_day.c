/* A till's day with the Korvane library: open the link, ask the status, sign two
 * receipts into the archive, close the day.
 *
 *   sign_day serial /dev/ttyUSB0 /var/fiscal
 *   sign_day net 192.168.1.50 /var/fiscal
 */
#include <korvane.h>
#include <stdio.h>
#include <string.h>

/* Turns a result code into one English line for the link in use, because codes 1 and 2 mean
   different things on the serial line and over the network. KorvaneResultText cuts the text to fit
   the 256-byte buffer. Returning 1 lets each caller write `return failed(...)` and leave main at
   once. */
static int failed(const char *call, uint16_t code, int16_t link) {
  char text[256];
  KorvaneResultText(code, link, KORVANE_ENGLISH, text, sizeof text);
  fprintf(stderr, "%s: %u: %s\n", call, (unsigned)code, text);
  return 1;
}

int main(int argc, char **argv) {
  /* Exactly three arguments are needed: the link kind, the device path or network address, and the
     archive folder. Any other kind word ends the program with exit code 2 before anything is
     opened. */
  if (argc != 4 || (strcmp(argv[1], "serial") != 0 && strcmp(argv[1], "net") != 0)) {
    fprintf(stderr, "usage: %s serial DEVICE ARCHIVE | net ADDRESS ARCHIVE\n", argv[0]);
    return 2;
  }
  /* This link value is used twice: to choose the setup branch and to pick the right texts in
     failed(). */
  const int16_t link = strcmp(argv[1], "net") == 0 ? KORVANE_LINK_NETWORK : KORVANE_LINK_SERIAL;
  char archive[1024];
  /* AutoStartSignatureBlock wants a root that ends in the folder separator, so "/var/fiscal"
     becomes "/var/fiscal/". snprintf cuts a longer path at 1023 bytes rather than overrun the
     buffer. */
  snprintf(archive, sizeof archive, "%s/", argv[3]);
  printf("library %s\n", KorvaneVersion());

  /* ConnType only records the mode and address. Over the network the address is the device's host.
     On the serial line the address is empty, and port 1 is pointed at the given device path before
     it is opened. */
  if (link == KORVANE_LINK_NETWORK) {
    ConnType(1, argv[2]);
  } else {
    ConnType(0, "");
    KorvaneSetPortPath(1, argv[2]);
  }
  /* VOpenSerial answers 1 when ready, and any other value has no code of its own. The program
     reports it as 999, the code for a port that cannot be opened. */
  if (VOpenSerial(1) != 1) return failed("VOpenSerial", KORVANE_PORT_OPEN_FAILED, link);

  int16_t status = 0;
  /* Port 0 tells every later call to use the link opened just above instead of opening a port
     itself. */
  uint16_t code = GetDeviceStatus(0, &status);
  if (code != KORVANE_OK) return failed("GetDeviceStatus", code, link);
  /* 38 is the status flag value, not an error, so the run goes on either way. */
  printf("status flag %s\n", status == KORVANE_STATUS_FLAG ? "raised" : "clear");

  const char *receipts[] = {"RECEIPT 1\r\nCOFFEE 2.00\r\nTOTAL 2.00\r\n", "RECEIPT 2\r\nTEA 1.50\r\nTOTAL 1.50\r\n"};
  for (int i = 0; i < 2; ++i) {
    /* An empty counted string is allocated first, so AutoEndSignatureBlock can reallocate it in
       place rather than receive a null pointer. */
    BSTR line = SysAllocStringByteLen("", 0);
    /* Each receipt goes through start once, one block, then end once. Recovery 0 signs the receipt
       anew rather than re-signing an archived one. */
    if ((code = AutoStartSignatureBlock(0, archive, 0)) != KORVANE_OK) return failed("AutoStartSignatureBlock", code, link);
    /* The two zero flags mean the text is sent without Greek conversion and is not kept out of the
       archive. */
    if ((code = AutoSendBlock(0, receipts[i], 0, 0)) != KORVANE_OK) return failed("AutoSendBlock", code, link);
    code = AutoEndSignatureBlock(0, &line, 0);
    /* 1005: signed but not filed as it should be; the line still counts, never sign again. */
    if (code == KORVANE_OK || code == KORVANE_SIGNED_NOT_FILED)
      printf("signed: %.*s\n", (int)SysStringByteLen(line), line);
    /* The line is freed before the code is checked, so the 1005 path releases it too, even though
       that path also ends the run. */
    SysFreeString(line);
    /* Code 1005 is printed above and still stops the run here: the receipt is already signed, and
       the loop must not sign it again. */
    if (code != KORVANE_OK) return failed("AutoEndSignatureBlock", code, link);
  }

  /* This closes the day and writes its Z file into the archive. If the device has already closed,
     later failures return 1005, so this call must not be retried. */
  if ((code = AutoGetZ(0, archive)) != KORVANE_OK) return failed("AutoGetZ", code, link);
  int32_t z = 0, a = 0, b = 0, c = 0;
  /* Only the last Z number is used. The other three figures are read into a, b and c and then
     ignored. */
  if ((code = LastZ(0, &z, &a, &b, &c)) != KORVANE_OK) return failed("LastZ", code, link);
  printf("day closed: Z %d\n", (int)z);
  /* This closes the port opened as port 1 at the start. */
  VCloseSerial(1);
  return 0;
}
