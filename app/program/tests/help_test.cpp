// The help pages beside the program and the vendor's addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program/help.h"
#include "app/program/languages.h"
#include "app_fixture.h"
#include "platform/ui/dialogs.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the calling test. Binary mode keeps the bytes as they are stored.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Help : public AppFixture {
protected:
    // A stand-in for the desktop's opener: it notes the address and ends
    // with the status given.
    std::string Opener(const std::string& name, int status) {
        // The name tells the scripts apart, but each of them writes to the same "asked" file, and
        // each run replaces what was there. printf with '%s' adds no newline, so a test can
        // compare the file with the address exactly.
        const std::string path = root_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << root_ << "/asked'\nexit " << status << "\n";
        // A newly written file is not executable. The temporary stream above has closed by now, so
        // the script is complete on disk before it can be run.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    std::string Read(const std::string& name) { return ReadFile(root_ + "/" + name); }
};

}  // namespace

// Every page the program names is shipped in English, German and French,
// and every link between the pages leads to a page that is there.
TEST(HelpPages, EveryPageIsShippedInEachLanguageAndEveryLinkResolves) {
    const std::filesystem::path help = std::filesystem::path(TW_PROGRAM_DIR) / "help";
    // The empty string stands for English, whose pages lie directly in the help folder. It also
    // skips the lang check below.
    for (const char* language : {"", "de", "fr"}) {
        const std::filesystem::path folder = help / language;
        for (const char16_t* page : {HelpPages::Index, HelpPages::Main, HelpPages::SizeAndSound, HelpPages::Background,
                                     HelpPages::Effect, HelpPages::TextAndImage, HelpPages::WebLinks,
                                     HelpPages::Publish, HelpPages::About, HelpPages::Preview, HelpPages::FontStyle,
                                     HelpPages::Timing, HelpPages::Languages})
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / (UcSystem::WideToUtf8(page) + ".html")))
                << language << "/" << UcSystem::WideToUtf8(page);
        int links = 0;
        // The iterator does not descend into subfolders, so the English pass leaves out the German
        // and French pages.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".html") continue;
            const std::string text = ReadFile(entry.path());
            EXPECT_NE(text.find("<title>"), std::string::npos) << entry.path();
            if (*language) {
                EXPECT_NE(text.find(std::string("<html lang=\"") + language + "\""), std::string::npos);
            }
            // The text is scanned without parsing the HTML. For href="timing.html#top" the target
            // runs from after the opening quote to the next quote, giving timing.html#top, and the
            // file looked for is timing.html.
            for (const char* attribute : {"href=\"", "src=\""})
                for (size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at + 1)) {
                    const size_t begin = at + std::strlen(attribute), end = text.find('"', begin);
                    const std::string target = text.substr(begin, end - begin);
                    if (target.find(':') != std::string::npos) continue;  // another site
                    ++links;
                    // Targets are resolved against the language's own folder. Without a '#', find
                    // returns npos and the whole target is used. A bare "#top" would leave an
                    // empty name and fail, so a link within a page must name its page too.
                    EXPECT_TRUE(std::filesystem::is_regular_file(folder / target.substr(0, target.find('#'))))
                        << entry.path() << " links to a missing " << target;
                }
        }
        // Guards against a pass in which the scan found nothing to check: at least 21 local links
        // must have been counted in the folder.
        EXPECT_GT(links, 20) << language;
    }
}

TEST_F(Help, PageAddressesAreFileAddressesWithTheIndexForAnUnknownPage) {
    WriteProgramFile("help/index.html", "<html></html>");
    WriteProgramFile("help/size-and-sound.html", "<html></html>");
    // programFolder_ ends in a slash, so the help folder's name is appended directly.
    const std::string folder = "file://" + programFolder_ + "help/";
    EXPECT_EQ(HelpPageAddress(u"size-and-sound"), folder + "size-and-sound.html");
    EXPECT_EQ(HelpPageAddress(u"no-such-page"), folder + "index.html");
    EXPECT_EQ(HelpPageAddress(u"../secret"), folder + "index.html");

    // Characters a URL reserves are encoded.
    SetProgramFolder(UcSystem::Utf8ToWide(programFolder_ + "Mein Ordner #1 ä/"));
    WriteProgramFile("Mein Ordner #1 ä/help/index.html", "<html></html>");
    const std::string address = HelpPageAddress(HelpPages::Index);
    // The space becomes %20, the '#' becomes %23 and ä becomes its two UTF-8 bytes, %C3%A4, while
    // the slashes stay. A bare '#' would start a fragment and cut the path short.
    EXPECT_NE(address.find("Mein%20Ordner%20%231%20%C3%A4/help/index.html"), std::string::npos) << address;
}

// The help speaks the interface's language where it is written in it.
TEST_F(Help, PagesFollowTheLanguageWhereTheHelpHasIt) {
    WriteProgramFile("help/index.html", "<html></html>");
    WriteProgramFile("help/timing.html", "<html></html>");
    WriteProgramFile("help/publish.html", "<html></html>");
    WriteProgramFile("help/de/index.html", "<html></html>");
    WriteProgramFile("help/de/timing.html", "<html></html>");
    const std::string folder = "file://" + programFolder_ + "help/";
    const std::string german = WriteProgramFile("languages/German.ini", "[LANGUAGE]\nLocale=de\n[INTERFACE]\n");
    const std::string odd = WriteProgramFile("languages/Odd.ini", "[LANGUAGE]\nLocale=../de\n[INTERFACE]\n");
    ApplyLanguage(UcSystem::Utf8ToWide(german));
    EXPECT_EQ(HelpPageAddress(HelpPages::Timing), folder + "de/timing.html");
    EXPECT_EQ(HelpPageAddress(HelpPages::Publish), folder + "publish.html");  // not written in German
    // The two fallbacks differ: publish exists in the main help folder, so that page is used, but
    // a page found in neither folder leads to the German index.
    EXPECT_EQ(HelpPageAddress(u"no-such-page"), folder + "de/index.html");
    // A locale that would lead out of the help folder is not followed.
    ApplyLanguage(UcSystem::Utf8ToWide(odd));
    EXPECT_EQ(HelpPageAddress(HelpPages::Timing), folder + "timing.html");
    ResetLanguage();
    EXPECT_EQ(HelpPageAddress(HelpPages::Timing), folder + "timing.html");
}

TEST_F(Help, VendorAddressesAreSettingsOnOneHost) {
    EXPECT_EQ(GetVendorHost(), u"https://tamblewick.example.org");
    EXPECT_EQ(VendorHomeAddress(), u"https://tamblewick.example.org/");
    EXPECT_EQ(VendorContactAddress(), u"https://tamblewick.example.org/contact.html");
    EXPECT_EQ(VendorFAQAddress(), u"https://tamblewick.example.org/tamblewick/faq.html");
    EXPECT_EQ(VendorUpdateAddress(u"2.4.30"),
              u"https://tamblewick.example.org/update/update.php?productid=1&version=2.4.30");

    // Each row pairs the setting as stored with the host read back. A trailing slash is dropped, a
    // port is kept, and the scheme matches in either case with its spelling unchanged. Another
    // scheme, no scheme, no host name or a query gives the default host.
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
    // The setting carries over from row to row, so the ftp row also shows that a refused value
    // yields the default and not the host accepted just before it.
    for (const auto& c : cases) {
        SetVendorHost(c.stored);
        EXPECT_EQ(GetVendorHost(), c.host) << UcSystem::WideToUtf8(c.stored);
    }
    SetVendorHost(u"https://www.orvu.example/");
    EXPECT_EQ(VendorContactAddress(), u"https://www.orvu.example/contact.html");
}

// The desktop's opener decides, not only that it started: a failing opener
// (or none) is told to the user with the address, to open it by hand.
TEST_F(Help, AnAddressTheDesktopCannotOpenIsToldWithTheAddress) {
    WriteProgramFile("help/index.html", "<html></html>");
    WriteProgramFile("help/timing.html", "<html></html>");
    const std::string messages = root_ + "/messages.log";
    setenv("TW_UI_MESSAGE_LOG", messages.c_str(), 1);
    // With no handler set, the address goes to the program named in TW_URL_OPENER.
    SetShellOpenHandler(nullptr);

    setenv("TW_URL_OPENER", Opener("works", 0).c_str(), 1);
    EXPECT_TRUE(OpenHelpPage(HelpPages::Timing));
    EXPECT_EQ(Read("asked"), HelpPageAddress(HelpPages::Timing));
    EXPECT_TRUE(OpenVendorPage(u"https://tamblewick.example.org/contact.html"));
    EXPECT_EQ(Read("asked"), "https://tamblewick.example.org/contact.html");
    // This must come before the failing openers, since they create the log.
    EXPECT_FALSE(std::filesystem::exists(messages));

    // A browser that cannot start: the opener ends with a failure.
    setenv("TW_URL_OPENER", Opener("fails", 4).c_str(), 1);
    EXPECT_FALSE(OpenHelpPage(HelpPages::Timing));
    EXPECT_NE(Read("messages.log").find(HelpPageAddress(HelpPages::Timing)), std::string::npos) << Read("messages.log");
    EXPECT_FALSE(OpenVendorPage(u"https://tamblewick.example.org/tamblewick/faq_timing.html"));
    // The log still holds the first message, but that one names a different address and cannot
    // satisfy this check.
    EXPECT_NE(Read("messages.log").find("https://tamblewick.example.org/tamblewick/faq_timing.html"), std::string::npos);

    // No opener at all.
    std::filesystem::remove(messages);
    setenv("TW_URL_OPENER", (root_ + "/no-such-opener").c_str(), 1);
    EXPECT_FALSE(OpenVendorPage(u"https://tamblewick.example.org/"));
    EXPECT_NE(Read("messages.log").find("https://tamblewick.example.org/"), std::string::npos);
    // The environment belongs to the whole process, so tests that run later would otherwise
    // inherit the missing opener and the log.
    unsetenv("TW_URL_OPENER");
    unsetenv("TW_UI_MESSAGE_LOG");
}
