// The window tests' main: one application object for the whole run, created before any window.
// The windows are never put on a real display: without a platform named (ctest names offscreen,
// test discovery names none) the offscreen platform is taken.
#include <gtest/gtest.h>

#include <QByteArray>
#include <clocale>

#include "gui/qt_application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vantorel::VantorelApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
