/*
 * Loads the Korvane shared library with dlopen when a call first needs it and looks up each export
 * with dlsym, keeping each found address in a static slot inside the wrapper that uses it. Loading
 * is tried once and a failure is told once. A missing export is told once per name, though its
 * lookup is repeated on later calls. The wrappers turn Qt strings into Windows-1253 bytes for the
 * library and fill OutString holders, which free their counted strings with the library's
 * SysFreeString. Messages go through OnWindowThread, because wrappers may run on a worker thread.
 */
#include "tool/korvane_library.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QThread>

#include "tool/text_codec.h"

namespace brenlow {
namespace {

constexpr const char *kLibraryName = "libkorvane.so";
// An installed system has the runtime package's versioned name only (the plain
// name comes with the development files).
constexpr const char *kInstalledName = "libkorvane.so.0";

// Loader state shared by every wrapper: the dlopen handle, whether loading was tried, the path
// that worked and the export names already reported.
struct Library {
  void *handle = nullptr;
  bool tried = false;
  QString path;
  QSet<QByteArray> reported;  // exports already told missing
};

Library &TheLibrary() {
  static Library library;
  return library;
}

void TellMissing(const QString &text) {
  // Capturing text by reference works because OnWindowThread returns only after work has run.
  OnWindowThread([&text] {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brenlow"), text, QMessageBox::Ok);
    box.exec();
  });
}

void *Handle() {
  Library &library = TheLibrary();
  if (library.tried) return library.handle;
  // Set before trying, so a failed load is reported once and later calls return null without
  // searching again.
  library.tried = true;
  // Next to the program first, so that a tool shipped with its library uses
  // that one whatever else is installed.
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kLibraryName);
  if (QFileInfo::exists(beside)) {
    // RTLD_NOW resolves the library's own dependencies at load time, so a broken install fails
    // here rather than in a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    library.handle = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle) library.path = beside;
  }
  if (!library.handle) {
    // A bare name is looked for along the dynamic loader's usual search path.
    library.handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library.handle) library.path = QString::fromLatin1(kLibraryName);
  }
  if (!library.handle) {
    library.handle = dlopen(kInstalledName, RTLD_NOW | RTLD_LOCAL);
    if (library.handle) library.path = QString::fromLatin1(kInstalledName);
  }
  if (!library.handle) {
    // dlerror describes the last failure, that of the versioned name, and may be null.
    const char *why = dlerror();
    TellMissing(QStringLiteral("Δεν βρέθηκε η βιβλιοθήκη %1.\n%2")
                    .arg(QString::fromLatin1(kLibraryName), QString::fromLocal8Bit(why ? why : "")));
  }
  return library.handle;
}

void *Resolve(const char *name) {
  void *handle = Handle();
  if (!handle) return nullptr;
  void *symbol = dlsym(handle, name);
  if (!symbol) {
    Library &library = TheLibrary();
    // Bound keeps trying a null slot on each call, so this set is what keeps the box from
    // appearing again.
    if (!library.reported.contains(name)) {
      library.reported.insert(name);
      TellMissing(QStringLiteral("Η βιβλιοθήκη %1 δεν έχει τη συνάρτηση %2.")
                      .arg(library.path, QString::fromLatin1(name)));
    }
  }
  return symbol;
}

// The export's address, looked up at the first call that finds it.
template <typename Function>
Function *Bound(const char *name, Function *&slot) {
  // A found address is kept; a null one is not, so a later call looks the export up again.
  if (!slot) slot = reinterpret_cast<Function *>(Resolve(name));
  return slot;
}

// One static slot per wrapper, typed from the export's declaration in korvane.h, so a call that
// doesn't match that declaration fails to compile; name_fn is null when the export can't be bound.
#define KORVANE_BIND(name)                    \
  static decltype(&::name) name##_slot = {}; \
  auto *name##_fn = Bound(#name, name##_slot)

}  // namespace

QString KorvaneLibraryPath() { return TheLibrary().path; }

void OnWindowThread(const std::function<void()> &work) {
  QCoreApplication *application = QCoreApplication::instance();
  // On the window thread, or with no application yet, the work runs directly, because a blocking
  // queued call to one's own thread would never return.
  if (!application || QThread::currentThread() == application->thread()) {
    work();
    return;
  }
  // The window thread never waits for a worker while it could be asked this:
  // it turns its event loop until the worker has finished.
  QMetaObject::invokeMethod(application, work, Qt::BlockingQueuedConnection);
}

OutString::OutString() = default;

OutString::~OutString() {
  if (!text_) return;
  KORVANE_BIND(SysFreeString);
  if (SysFreeString_fn) SysFreeString_fn(text_);
}

QString OutString::text() const {
  if (!text_) return {};
  // The length stands before the data; the data need not end at the first zero.
  KORVANE_BIND(SysStringByteLen);
  // A byte length; a missing export gives 0, and so an empty text.
  const uint32_t length = SysStringByteLen_fn ? SysStringByteLen_fn(text_) : 0;
  return FromAnsi(text_, static_cast<qsizetype>(length));
}

namespace kv {

void KorvaneSetMessageBoxHandler(::KorvaneMessageBoxHandler handler) {
  KORVANE_BIND(KorvaneSetMessageBoxHandler);
  if (KorvaneSetMessageBoxHandler_fn) KorvaneSetMessageBoxHandler_fn(handler);
}

void KorvaneSetMessagePump(::KorvaneMessagePump pump) {
  KORVANE_BIND(KorvaneSetMessagePump);
  if (KorvaneSetMessagePump_fn) KorvaneSetMessagePump_fn(pump);
}

QString KorvaneGetPortPath(int16_t port) {
  KORVANE_BIND(KorvaneGetPortPath);
  if (!KorvaneGetPortPath_fn) return {};
  char path[512];
  const uint32_t length = KorvaneGetPortPath_fn(port, path, sizeof path);
  // 0 means no path, and a length at or past the buffer size means the path did not fit; both give
  // an empty result rather than a cut path.
  if (length == 0 || length >= sizeof path) return {};
  return QString::fromLocal8Bit(path, static_cast<qsizetype>(length));
}

void ConnType(uint8_t mode, const QString &address) {
  KORVANE_BIND(ConnType);
  // The converted bytes are a temporary that lives until the end of the statement, so the pointer
  // stays valid during the call.
  if (ConnType_fn) ConnType_fn(mode, ToAnsi(address).constData());
}

uint8_t VOpenSerial(int16_t port) {
  KORVANE_BIND(VOpenSerial);
  // Unbound gives 0.
  return VOpenSerial_fn ? VOpenSerial_fn(port) : 0;
}

void VCloseSerial(int16_t port) {
  KORVANE_BIND(VCloseSerial);
  if (VCloseSerial_fn) VCloseSerial_fn(port);
}

uint16_t GetDeviceStatus(int16_t port, int16_t *status) {
  KORVANE_BIND(GetDeviceStatus);
  return GetDeviceStatus_fn ? GetDeviceStatus_fn(port, status) : kNotBound;
}

int32_t AutoDisplayStatus(uint16_t code, int16_t language) {
  KORVANE_BIND(AutoDisplayStatus);
  // Unbound, the code comes back unchanged.
  return AutoDisplayStatus_fn ? AutoDisplayStatus_fn(code, language) : code;
}

QString KorvaneResultText(uint16_t code, bool network) {
  KORVANE_BIND(KorvaneResultText);
  if (!KorvaneResultText_fn) return {};
  // A code can have different texts on a serial link and on a network link.
  const int16_t link = network ? KORVANE_LINK_NETWORK : KORVANE_LINK_SERIAL;
  char text[512];
  KorvaneResultText_fn(code, link, KORVANE_GREEK, text, sizeof text);
  return QString::fromUtf8(text);
}

uint16_t GetDeviceInfo(int16_t port, OutString &first, OutString &second, OutString &third) {
  KORVANE_BIND(GetDeviceInfo);
  // Each OutString lends the address of its BSTR for the library to fill, and frees the string
  // when the holder goes out of scope.
  return GetDeviceInfo_fn ? GetDeviceInfo_fn(port, first.get(), second.get(), third.get()) : kNotBound;
}

uint16_t GetDeviceID(int16_t port, OutString &id) {
  KORVANE_BIND(GetDeviceID);
  return GetDeviceID_fn ? GetDeviceID_fn(port, id.get()) : kNotBound;
}

uint16_t GetRTC(int16_t port, OutString &date, OutString &time) {
  KORVANE_BIND(GetRTC);
  return GetRTC_fn ? GetRTC_fn(port, date.get(), time.get()) : kNotBound;
}

uint16_t LastZ(int16_t port, int32_t *last_z, int32_t *second, int32_t *third, int32_t *fourth) {
  KORVANE_BIND(LastZ);
  return LastZ_fn ? LastZ_fn(port, last_z, second, third, fourth) : kNotBound;
}

uint16_t LastSignature(int16_t port, int16_t number, OutString &total, OutString &daily, OutString &date,
                       OutString &time, OutString &signature) {
  KORVANE_BIND(LastSignature);
  return LastSignature_fn
             ? LastSignature_fn(port, number, total.get(), daily.get(), date.get(), time.get(), signature.get())
             : kNotBound;
}

uint16_t AutoCheckZReport(int16_t port, const QString &folder, int16_t all) {
  KORVANE_BIND(AutoCheckZReport);
  return AutoCheckZReport_fn ? AutoCheckZReport_fn(port, ToAnsi(folder).constData(), all) : kNotBound;
}

uint16_t CancelSignatureBlock(int16_t port, OutString &first, OutString &second, OutString &third, OutString &fourth,
                              OutString &fifth) {
  KORVANE_BIND(CancelSignatureBlock);
  return CancelSignatureBlock_fn ? CancelSignatureBlock_fn(port, first.get(), second.get(), third.get(),
                                                           fourth.get(), fifth.get())
                                 : kNotBound;
}

uint16_t GetReportXZ(int16_t port, int16_t first, int16_t second) {
  KORVANE_BIND(GetReportXZ);
  return GetReportXZ_fn ? GetReportXZ_fn(port, first, second) : kNotBound;
}

uint16_t SetHeader(int16_t port, const int16_t (&modes)[6], const QString (&lines)[6]) {
  KORVANE_BIND(SetHeader);
  if (!SetHeader_fn) return kNotBound;
  QByteArray bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = ToAnsi(lines[i]);
  return SetHeader_fn(port, modes[0], bytes[0].constData(), modes[1], bytes[1].constData(), modes[2],
                      bytes[2].constData(), modes[3], bytes[3].constData(), modes[4], bytes[4].constData(), modes[5],
                      bytes[5].constData());
}

uint16_t RFM(int16_t port, OutString &summary) {
  KORVANE_BIND(RFM);
  return RFM_fn ? RFM_fn(port, summary.get()) : kNotBound;
}

uint16_t RFMREC(int16_t port, int16_t kind, int16_t number, OutString &record) {
  KORVANE_BIND(RFMREC);
  return RFMREC_fn ? RFMREC_fn(port, kind, number, record.get()) : kNotBound;
}

}  // namespace kv
}  // namespace brenlow
