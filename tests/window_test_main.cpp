// SPDX-License-Identifier: MIT
// The window tests run under one Application, on Qt's offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include "app/application.h"
#include "app/window_look.h"
#include "window_test_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  usbpanel::Application application(argc, argv);
  usbpanel::applyWindowStyle(application);
  usbpanel::testing::failOnExceptionBox();
  return RUN_ALL_TESTS();
}
