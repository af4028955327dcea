// Brenlow, the service program for the electronic signature device.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>

#include "tool/form1.h"

namespace {

// The program's folder keeps the header table and the reports, as technicians
// expect; an installed program's folder is not writable, and then the
// per-user data folder (~/.local/share/Korvane/Brenlow) takes its place.
QString ProgramFolder() {
  const QString program = QCoreApplication::applicationDirPath();
  QString folder = program;
  if (!QFileInfo(program).isWritable()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
  }
  return QDir(folder).absolutePath() + '/';
}

}  // namespace

int main(int argc, char *argv[]) {
  // Answered before Qt looks for a display, so that it works on a server too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("brenlow %s\n", KORVANE_VERSION_TEXT);
      return 0;
    }
  }
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
  QCoreApplication::setApplicationName(QStringLiteral("Brenlow"));
  brenlow::ToolOptions options;
  options.appDir = ProgramFolder();
  brenlow::Form1 window(options);
  window.Form_Load();
  window.show();
  return application.exec();
}
