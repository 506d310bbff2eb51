// The renderer needs libvips started once per process.
#include <gtest/gtest.h>

#include "bridge/renderer_vips.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!morvane::bridge::StartPictureLibrary(argv[0])) return 1;
  return RUN_ALL_TESTS();
}
