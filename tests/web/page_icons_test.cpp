// The page's icons as a home screen takes them: each picture the manifest
// and index.html name is in the page's folder, is a PNG of the size they say
// (iOS takes its 180 x 180 touch icon, Android its 192 and 512 pixel ones,
// and a 512 pixel one that it may cut to its own shape, "maskable"),
// and is among the files the service worker keeps, so that the page
// installed on a phone shows its icon offline too.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/file_text.h"

using namespace qx_test;

namespace {

struct NamedIcon {
    std::string file;
    std::string sizes; // "WIDTHxHEIGHT"
};

// The icons named in `text` by `pattern`, whose first group is the file and
// second its size.
std::vector<NamedIcon> icons_in(const std::string& text, const std::regex& pattern)
{
    std::vector<NamedIcon> icons;
    for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match)
        icons.push_back({(*match)[1], (*match)[2]});
    return icons;
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// "WIDTHxHEIGHT" from a PNG's header, or what is wrong with it.
std::string png_size(const std::string& bytes)
{
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, signature.size(), signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return "not a PNG";
    return std::to_string(big_endian(bytes, 16)) + "x" + std::to_string(big_endian(bytes, 20));
}

TEST(PageIcons, EachIconNamedIsAPngOfItsSizeAndKeptForOffline)
{
    const std::string page = QX_WEB_PAGE;
    const std::string manifest = read_file(page + "/manifest.webmanifest");
    const std::string index = read_file(page + "/index.html");
    const std::string worker = read_file(page + "/service-worker.js");
    ASSERT_NE(manifest, "");
    ASSERT_NE(index, "");

    std::vector<NamedIcon> icons = icons_in(
        manifest, std::regex(R"re(\{\s*"src":\s*"([^"]+\.png)",\s*"sizes":\s*"([^"]+)")re"));
    const std::vector<NamedIcon> touch = icons_in(
        index, std::regex(R"re(<link rel="apple-touch-icon" href="([^"]+)" sizes="([^"]+)">)re"));
    ASSERT_EQ(touch.size(), 1u) << "index.html names no touch icon for iOS";
    EXPECT_EQ(touch[0].sizes, "180x180");
    std::vector<std::string> manifest_sizes;
    for (const NamedIcon& icon : icons)
        manifest_sizes.push_back(icon.sizes);
    EXPECT_EQ(manifest_sizes, (std::vector<std::string>{"192x192", "512x512", "512x512"}));
    const std::vector<NamedIcon> maskable = icons_in(
        manifest,
        std::regex(R"re(\{\s*"src":\s*"([^"]+\.png)",\s*"sizes":\s*"([^"]+)",[^}]*"purpose":\s*"maskable")re"));
    EXPECT_EQ(maskable.size(), 1u) << "the manifest names no icon a home screen may cut to its shape";
    icons.insert(icons.end(), touch.begin(), touch.end());

    for (const NamedIcon& icon : icons) {
        SCOPED_TRACE(icon.file);
        EXPECT_EQ(png_size(read_file(page + "/" + icon.file)), icon.sizes);
        EXPECT_NE(worker.find("'" + icon.file + "'"), std::string::npos) << "the service worker does not keep it";
    }
}

}  // namespace
