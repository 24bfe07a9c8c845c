// The help pages beside the program and the vendor's addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program/help.h"
#include "app_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Help : public AppFixture {};

}  // namespace

// Every page the program names is shipped, and every link between the
// pages leads to a page that is there.
TEST(HelpPages, EveryPageIsShippedAndEveryLinkResolves) {
    const std::filesystem::path folder = std::filesystem::path(TW_PROGRAM_DIR) / "help";
    for (const char16_t* page : {HelpPages::Index, HelpPages::Main, HelpPages::SizeAndSound, HelpPages::Background,
                                 HelpPages::Effect, HelpPages::TextAndImage, HelpPages::WebLinks, HelpPages::Publish,
                                 HelpPages::About, HelpPages::Preview, HelpPages::FontStyle, HelpPages::Timing,
                                 HelpPages::Languages})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / (UcSystem::WideToUtf8(page) + ".html")))
            << UcSystem::WideToUtf8(page);
    int links = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html") continue;
        const std::string text = ReadFile(entry.path());
        EXPECT_NE(text.find("<title>"), std::string::npos) << entry.path();
        for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1)) {
            const size_t begin = at + 6, end = text.find('"', begin);
            const std::string target = text.substr(begin, end - begin);
            if (target.find(':') != std::string::npos) continue;  // another site
            ++links;
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / target.substr(0, target.find('#'))))
                << entry.path().filename() << " links to a missing " << target;
        }
    }
    EXPECT_GT(links, 20);
}

TEST_F(Help, PageAddressesAreFileAddressesWithTheIndexForAnUnknownPage) {
    WriteProgramFile("help/index.html", "<html></html>");
    WriteProgramFile("help/size-and-sound.html", "<html></html>");
    const std::string folder = "file://" + programFolder_ + "help/";
    EXPECT_EQ(HelpPageAddress(u"size-and-sound"), folder + "size-and-sound.html");
    EXPECT_EQ(HelpPageAddress(u"no-such-page"), folder + "index.html");
    EXPECT_EQ(HelpPageAddress(u"../secret"), folder + "index.html");

    // Characters a URL reserves are encoded.
    SetProgramFolder(UcSystem::Utf8ToWide(programFolder_ + "Mein Ordner #1 ä/"));
    WriteProgramFile("Mein Ordner #1 ä/help/index.html", "<html></html>");
    const std::string address = HelpPageAddress(HelpPages::Index);
    EXPECT_NE(address.find("Mein%20Ordner%20%231%20%C3%A4/help/index.html"), std::string::npos) << address;
}

TEST_F(Help, VendorAddressesAreSettingsOnOneHost) {
    EXPECT_EQ(GetVendorHost(), u"https://tamblewick.example.org");
    EXPECT_EQ(VendorHomeAddress(), u"https://tamblewick.example.org/");
    EXPECT_EQ(VendorContactAddress(), u"https://tamblewick.example.org/contact.html");
    EXPECT_EQ(VendorFAQAddress(), u"https://tamblewick.example.org/tamblewick/faq.html");
    EXPECT_EQ(VendorUpdateAddress(u"2.4.30"),
              u"https://tamblewick.example.org/update/update.php?productid=1&version=2.4.30");

    struct {
        WideString stored, host;
    } cases[] = {
        {u"http://intranet.local:8080/", u"http://intranet.local:8080"},
        {u"HTTPS://Example.com", u"HTTPS://Example.com"},
        {u"ftp://example.com", u"https://tamblewick.example.org"},
        {u"example.com", u"https://tamblewick.example.org"},
        {u"https://", u"https://tamblewick.example.org"},
        {u"https://a.example/?x=1", u"https://tamblewick.example.org"},
        {u"", u"https://tamblewick.example.org"},
    };
    for (const auto& c : cases) {
        SetVendorHost(c.stored);
        EXPECT_EQ(GetVendorHost(), c.host) << UcSystem::WideToUtf8(c.stored);
    }
    SetVendorHost(u"https://www.orvu.example/");
    EXPECT_EQ(VendorContactAddress(), u"https://www.orvu.example/contact.html");
}
