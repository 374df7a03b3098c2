#pragma once
// Images of the banner, drawn at start-up.
#include <QPixmap>

enum class BannerImage { kAdd, kClear, kConvert, kAbout, kClose };
[[nodiscard]] QPixmap DrawBannerImage(BannerImage which);
