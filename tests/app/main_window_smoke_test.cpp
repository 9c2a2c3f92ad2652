/*
 * Builds the main window without showing it and checks its title.
 */
#include <gtest/gtest.h>

#include "app/UfrmMain.h"

TEST(MainWindowSmoke, CaptionReadsProductAndVersion) {
  quelmix::TfrmMain window;
  EXPECT_EQ(window.windowTitle().toStdString(), "Quelmix (V2.2)");
}
