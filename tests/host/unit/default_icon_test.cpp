/*
 * Tests the default window icon. icon_size turns a system metric into a size, and best_image picks
 * which image to scale. make_default_icon asks a PixelSource for blue, green, red, alpha pixels
 * and returns RGBA, and make_pixel_source serves those pixels from PNG images. FakeSource stands
 * in for the platform with fixed pixels and records each size asked and whether the mask was read,
 * so the order of calls can be checked. The png helper builds small PNGs in memory with zlib, so
 * the real pixel source can be fed known pixels. The last tests check the executable's own images
 * and that build_context carries the icon or none.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "fixture.hpp"
#include "shell/icon/default_icon.hpp"
#include "shell/platform.hpp"
#include "src/build_context.hpp"

namespace {

using shell::icon::Bgra;
using shell::icon::Metric;
using shell::icon::Size;

// A platform that answers with fixed pixels and notes what it was asked.
class FakeSource : public shell::icon::PixelSource {
 public:
  Metric metric;
  // An empty optional makes the matching call return an error, so a failure of either read can be
  // driven.
  std::optional<Bgra> colour_pixels, mask_pixels;  // nothing: the call fails
  // Every size passed to colour, in order; the tests expect exactly one request per icon.
  std::vector<Size> asked;
  // Set as soon as mask is called, whether or not it succeeds.
  bool mask_read = false;

  Metric large_icon_metric() override { return metric; }
  shell::Result<Bgra> colour(Size size) override {
    asked.push_back(size);
    if (!colour_pixels) return shell::Error{"no colour bitmap"};
    return *colour_pixels;
  }
  shell::Result<Bgra> mask(Size) override {
    mask_read = true;
    if (!mask_pixels) return shell::Error{"no mask"};
    return *mask_pixels;
  }
};

// Each side is handled on its own. A value below 1 becomes 32 and any positive value is kept, so
// {0, 48} gives {32, 48}, and {INT_MIN, INT_MAX} gives 32 by 2147483647.
TEST(DefaultIcon, SizeFromTheMetric) {
  struct Case {
    Metric metric;
    Size size;
  };
  const Case cases[] = {
      {{32, 32}, {32, 32}}, {{48, 24}, {48, 24}}, {{1, 1}, {1, 1}},
      {{0, 0}, {32, 32}},   {{0, 48}, {32, 48}},  {{64, -1}, {64, 32}},
      {{INT_MIN, INT_MAX}, {32, static_cast<std::uint32_t>(INT_MAX)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::icon::icon_size(c.metric), c.size) << c.metric.width << " x " << c.metric.height;
  }
}

// The cases show the rule: the smallest image whose sides both reach the wanted size wins, and if
// none reaches it the largest does. Want {64, 16} picks 64 by 64, want 20 in the unsorted list
// picks 48 at index 2, and want 300 picks 256 at index 0. List order does not matter, and an empty
// list gives nullopt.
TEST(DefaultIcon, BestImage) {
  const std::vector<Size> icon{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 256}};
  const std::vector<Size> unsorted{{256, 256}, {16, 16}, {48, 48}};
  struct Case {
    const std::vector<Size>* sizes;
    Size want;
    std::optional<std::size_t> best;
  };
  const Case cases[] = {
      {&icon, {32, 32}, 2},  {&icon, {16, 16}, 0},   {&icon, {1, 1}, 0},    {&icon, {20, 20}, 1},
      {&icon, {33, 33}, 3},  {&icon, {64, 16}, 4},   {&icon, {100, 100}, 5}, {&icon, {1024, 1024}, 5},
      {&unsorted, {20, 20}, 2}, {&unsorted, {300, 300}, 0}, {&unsorted, {8, 8}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::icon::best_image(*c.sizes, c.want), c.best) << c.want.width << " x " << c.want.height;
  EXPECT_EQ(shell::icon::best_image({}, {32, 32}), std::nullopt);
}

// Each pixel is 4 bytes in the order blue, green, red, alpha. If any alpha byte is non-zero, alpha
// is kept and the mask is never read. Otherwise a mask pixel whose first byte is 0 gives alpha 255
// and any other gives 0, and a pixel beyond a short mask gets 0. The colour buffer must be exactly
// width * height * 4 bytes, or there is no icon. Example: {10,20,30,0, 40,50,60,0} with a black
// then white mask becomes {30,20,10,255, 60,50,40,0}.
TEST(DefaultIcon, PixelSteps) {
  struct Case {
    const char* what;
    Metric metric;
    std::optional<Bgra> colour, mask;
    Size asked;
    std::optional<Bgra> rgba;  // nothing: the icon is absent
    bool mask_read;
  };
  // Two pixels whose alpha bytes are both zero, which forces the mask path.
  const Bgra no_alpha{10, 20, 30, 0, 40, 50, 60, 0};
  const Case cases[] = {
      {"alpha is kept when any byte is set, and blue and red swap", {2, 1},
       Bgra{10, 20, 30, 0, 40, 50, 60, 128}, std::nullopt, {2, 1},
       Bgra{30, 20, 10, 0, 60, 50, 40, 128}, false},
      {"one alpha byte of 1 is enough", {2, 1}, Bgra{1, 2, 3, 0, 4, 5, 6, 1}, Bgra{0, 0, 0, 0, 0, 0, 0, 0},
       {2, 1}, Bgra{3, 2, 1, 0, 6, 5, 4, 1}, false},
      {"without alpha, black in the mask is opaque and white transparent", {2, 1}, no_alpha,
       Bgra{0, 0, 0, 0, 255, 255, 255, 0}, {2, 1}, Bgra{30, 20, 10, 255, 60, 50, 40, 0}, true},
      {"only the mask's first byte counts", {2, 1}, no_alpha, Bgra{0, 255, 255, 255, 1, 0, 0, 0},
       {2, 1}, Bgra{30, 20, 10, 255, 60, 50, 40, 0}, true},
      {"a short mask reaches only its own pixels", {2, 1}, no_alpha, Bgra{0, 0, 0, 0}, {2, 1},
       Bgra{30, 20, 10, 255, 60, 50, 40, 0}, true},
      {"a metric below 1 asks for 32 pixels", {0, -3}, Bgra(32 * 32 * 4, 7), Bgra(32 * 32 * 4, 0),
       {32, 32}, Bgra(32 * 32 * 4, 7), false},
      {"no colour pixels", {2, 1}, std::nullopt, std::nullopt, {2, 1}, std::nullopt, false},
      {"colour pixels short of the size", {2, 1}, Bgra{1, 2, 3, 4}, std::nullopt, {2, 1},
       std::nullopt, false},
      {"colour pixels beyond the size", {1, 1}, Bgra{1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, {1, 1},
       std::nullopt, false},
      {"no mask for an icon without alpha", {2, 1}, no_alpha, std::nullopt, {2, 1}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh FakeSource for each case, so asked and mask_read start empty.
    FakeSource src;
    src.metric = c.metric;
    src.colour_pixels = c.colour;
    src.mask_pixels = c.mask;
    auto icon = shell::icon::make_default_icon(src);
    EXPECT_EQ(src.asked, std::vector<Size>{c.asked});
    EXPECT_EQ(src.mask_read, c.mask_read);
    ASSERT_EQ(icon.has_value(), c.rgba.has_value());
    if (!icon) continue;
    EXPECT_EQ(icon->rgba, *c.rgba);
    EXPECT_EQ(icon->width, c.asked.width);
    EXPECT_EQ(icon->height, c.asked.height);
  }
  // A metric too large for an icon is refused before any pixels are asked for.
  FakeSource huge;
  // The colour buffer is empty and would fail anyway, so only the empty asked list shows that the
  // size check comes before any read.
  huge.metric = {shell::icon::kMaxSide + 1, 32};
  huge.colour_pixels = Bgra{};
  EXPECT_FALSE(shell::icon::make_default_icon(huge));
  EXPECT_TRUE(huge.asked.empty());
}

// A PNG of 8-bit RGB (3 channels) or RGBA (4) pixels, its image data compressed by zlib.
std::string png(std::uint32_t w, std::uint32_t h, int channels, const std::vector<std::uint8_t>& px) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(static_cast<std::uint32_t>(crc));
  };
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(px.data()) + y * w * channels, w * channels);
  }
  // compressBound gives the worst-case output length, compress lowers size to the real length, and
  // resize trims to it.
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size()) !=
      Z_OK) {
    ADD_FAILURE() << "zlib could not compress the image data";
    return {};
  }
  z.resize(size);
  // Thirteen IHDR bytes: width, height, bit depth 8, colour type 6 for RGBA or 2 for RGB, then
  // compression, filter and interlace methods 0.
  std::string ihdr = be32(w) + be32(h) + std::string{8, char(channels == 4 ? 6 : 2), 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

shell::IconImage image(std::uint32_t w, std::uint32_t h, const std::string& bytes) {
  return {w, h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST(DefaultIconSource, ScalesTheBestImageToExactlyTheAskedSize) {
  // A 2 by 2 red image with alphas 255, 0, 128 and 255, against a 4 by 4 opaque green one. At 2 by
  // 2 the red image matches exactly and is chosen.
  const std::string red2 = png(2, 2, 4, {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 255});
  std::vector<std::uint8_t> green4;
  for (int i = 0; i < 16; ++i) green4.insert(green4.end(), {0, 200, 0, 255});
  const std::string green = png(4, 4, 4, green4);
  const std::vector<shell::IconImage> images{image(4, 4, green), image(2, 2, red2)};
  auto src = shell::icon::make_pixel_source(images);

  // At its own size an image is taken as it is, as blue, green, red, alpha.
  auto own = src->colour({2, 2});
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own.value(), (Bgra{0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 128, 0, 0, 255, 255}));

  // Sizes below, between, equal to, non-square to and beyond both images. Each colour result must
  // be width * height * 4 bytes, for example 40 for 5 by 2, and the mask the same length.
  const Size sizes[] = {{1, 1}, {3, 3}, {4, 4}, {5, 2}, {2, 7}, {32, 32}, {256, 256}};
  for (Size s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    auto colour = src->colour(s);
    ASSERT_TRUE(colour) << colour.error();
    EXPECT_EQ(colour.value().size(), std::size_t{s.width} * s.height * 4);
    auto mask = src->mask(s);
    ASSERT_TRUE(mask) << mask.error();
    EXPECT_EQ(mask.value().size(), colour.value().size());
  }
  // From 3 x 3 up the green image covers the size, so nothing red is left.
  auto big = src->colour({3, 3});
  // Only blue, green and red of each pixel are compared, in steps of 4 bytes.
  for (std::size_t i = 0; i < big.value().size(); i += 4)
    EXPECT_EQ((std::vector<std::uint8_t>(big.value().begin() + i, big.value().begin() + i + 3)),
              (std::vector<std::uint8_t>{0, 200, 0}));
}

// RGB pixels come out with every alpha byte 0, which would send make_default_icon to the mask.
// Mask first bytes of 0 are what that step turns opaque.
TEST(DefaultIconSource, AnImageWithoutAlphaIsOpaqueThroughItsMask) {
  const std::string rgb = png(2, 1, 3, {1, 2, 3, 4, 5, 6});
  const std::vector<shell::IconImage> images{image(2, 1, rgb)};
  auto src = shell::icon::make_pixel_source(images);
  auto colour = src->colour({2, 1});
  ASSERT_TRUE(colour) << colour.error();
  EXPECT_EQ(colour.value(), (Bgra{3, 2, 1, 0, 6, 5, 4, 0}));
  auto mask = src->mask({2, 1});
  ASSERT_TRUE(mask) << mask.error();
  EXPECT_EQ(mask.value()[0], 0);
  EXPECT_EQ(mask.value()[4], 0);
}

// No images, a PNG cut to 30 bytes, bytes that are no PNG, and an empty buffer must each fail both
// reads and yield no icon.
TEST(DefaultIconSource, UnreadableImagesFail) {
  const std::string good = png(2, 2, 4, std::vector<std::uint8_t>(16, 9));
  const std::string cut = good.substr(0, 30);
  const std::string junk = "not an image at all";
  const std::vector<shell::IconImage> none;
  const std::vector<shell::IconImage> cases[] = {
      none, {image(2, 2, cut)}, {image(2, 2, junk)}, {image(2, 2, "")},
  };
  for (const auto& images : cases) {
    auto src = shell::icon::make_pixel_source(images);
    EXPECT_FALSE(src->colour({2, 2}));
    EXPECT_FALSE(src->mask({2, 2}));
    EXPECT_FALSE(shell::icon::make_default_icon(*src));
  }
}

// The executable's own images: the six sizes, each an 8-bit RGBA PNG of its stated size.
TEST(DefaultIconSource, TheExecutableCarriesSixRgbaPngs) {
  std::vector<std::uint32_t> sides;
  for (const auto& img : velmor_icon_images) {
    SCOPED_TRACE(img.width);
    // 29 bytes reach past the colour type: an 8-byte signature, a 4-byte length and a 4-byte type,
    // then width at 16, height at 20, bit depth at 24 and colour type at 25.
    ASSERT_GE(img.size, 29u);
    const std::string head(reinterpret_cast<const char*>(img.png), 29);
    auto be32 = [&](std::size_t at) {
      return std::uint32_t(std::uint8_t(head[at])) << 24 | std::uint32_t(std::uint8_t(head[at + 1])) << 16 |
             std::uint32_t(std::uint8_t(head[at + 2])) << 8 | std::uint8_t(head[at + 3]);
    };
    EXPECT_EQ(head.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(be32(16), img.width);
    EXPECT_EQ(be32(20), img.height);
    EXPECT_EQ(head[24], 8) << "bits per channel";
    EXPECT_EQ(head[25], 6) << "colour type RGBA";
    sides.push_back(img.width);
    EXPECT_EQ(img.width, img.height);
  }
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));

  // They carry alpha: the rounded corners are transparent, the middle opaque.
  auto src = shell::icon::make_pixel_source(velmor_icon_images);
  auto colour = src->colour({32, 32});
  ASSERT_TRUE(colour) << colour.error();
  // 32 * 32 * 4 = 4096 bytes.
  ASSERT_EQ(colour.value().size(), 4096u);
  EXPECT_EQ(colour.value()[3], 0) << "top left corner";
  // Pixel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, so its alpha is byte 2115.
  EXPECT_EQ(colour.value()[(16 * 32 + 16) * 4 + 3], 255) << "centre";
}

TEST(DefaultIconSource, TheContextCarriesTheIconOrNone) {
  // build_context's second argument replaces the icon images; an empty list leaves no icon but
  // builds everything else.
  EXPECT_TRUE(build_context(fixture_bundle).default_window_icon);
  const std::vector<shell::IconImage> none;
  auto ctx = build_context(fixture_bundle, none);
  EXPECT_FALSE(ctx.default_window_icon);
  EXPECT_EQ(ctx.package_info.name, "Velmor Zirir") << "the rest of the context is made all the same";
}

}  // namespace
