// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/icon.h"

#include <QImage>
#include <QPixmap>

namespace tessivar::ui {
namespace {

// One character a pixel, each naming a colour of the classic 16-colour palette.
// A yellow star with a white core over a light curve with two eclipses.
// clang-format off
constexpr const char* picture[32] = {
    "................................",
    "..........Y.....................",
    "..........Y.....................",
    "..........Y.....................",
    ".........YYY....................",
    ".........YYY....................",
    "........YYYYY...................",
    "...YYYYYYYYYYYYYYY..............",
    "....YYYYYWWWYYYYY...............",
    "......YYYWWWYYY.................",
    ".......YYWWWYY..................",
    ".......YYYYYYY..................",
    ".......YYYYYYY..................",
    "......YYYY.YYYY.................",
    "......YY.....YY.................",
    "......Y.......Y.................",
    "................................",
    "................................",
    "................................",
    "................................",
    ".....CCCCCCC........CCCCCCC.....",
    "......B..B..C......C.B..B.......",
    "....C.......B..............C....",
    "..CC.......................BCC..",
    "...B.........C....C.............",
    "..................B.............",
    "..............C..C..............",
    "...............CC...............",
    "...............B................",
    "................................",
    "..GGGGGGGGGGGGGGGGGGGGGGGGGGGG..",
    "................................",
};
// clang-format on

}  // namespace

QIcon tessivar_icon() {
  // '.' navy sky, 'Y' yellow, 'W' white, 'C' cyan, 'B' blue, 'G' grey.
  QImage image(32, 32, QImage::Format_Indexed8);
  image.setColorTable({qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0),
                       qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                       qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0),
                       qRgb(0, 0, 255), qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)});
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      int index = 4;
      switch (picture[y][x]) {
        case 'Y': index = 11; break;
        case 'W': index = 15; break;
        case 'C': index = 14; break;
        case 'B': index = 12; break;
        case 'G': index = 8; break;
        default: break;
      }
      image.setPixel(x, y, static_cast<uint>(index));
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace tessivar::ui
