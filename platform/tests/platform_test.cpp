#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>

#include <crypt.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "platform/codepage.h"
#include "platform/colour.h"
#include "platform/file_type_icon.h"
#include "platform/desktop_open.h"
#include "platform/file_batch.h"
#include "platform/keyboard_layout.h"
#include "platform/geometry.h"
#include "platform/md5.h"
#include "platform/mathutil.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/xml.h"
#include "platform/zstream.h"
#include "platform/testing/counting_stream.h"
#include "platform/testing/test_support.h"
#include "platform/testing/immutable_file.h"
#include "platform/testing/long_names.h"

TEST(CodePage, Windows1252RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");      // not in the code page
    EXPECT_EQ(WideToUtf8(Utf8ToWide("a\xF0\x9F\x98\x80z")), "a\xF0\x9F\x98\x80z");
}

TEST(Rounding, HalvesGoToEven) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(Geometry, RectanglesCurvesAndColours) {
    EXPECT_EQ(NormalizeRect(TRect{10, 20, -5, 0}), (TRect{-5, 0, 10, 20}));
    EXPECT_DOUBLE_EQ(BezierPoint(0, 10, 20, 30, 0.5f), 15.0);
    EXPECT_DOUBLE_EQ(BezierPoint(0, 0, 100, 100, 0.25f), 15.625);
    EXPECT_EQ(ColorToRGB(RGBColor(1, 2, 3)), 0x030201);
    EXPECT_EQ(RedOf(0x030201), 1);
    EXPECT_EQ(BlueOf(0x030201), 3);
    // System colours: the window colour (5) is white, an index past the
    // table is black.
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x80000005)), 0xFFFFFF);
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x800000FF)), 0);
}

TEST(Streams, BoundedViewRefusesToReadPastItsEnd) {
    TMemoryStream inner(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    TBoundedStream view(inner, 2, 3);
    uint8_t bytes[3];
    view.ReadBuffer(bytes, 2);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_THROW(view.ReadBuffer(bytes, 2), EReadError);
    EXPECT_THROW(view.Write(bytes, 1), EWriteError);
}

TEST(Streams, FileWritesReplaceAtomically) {
    std::string folder = TestScratchFolder("tw_platform_test");
    ForceDirectories(folder);
    std::string path = folder + "/a.bin";
    WriteFileBytes(path, "old", 3);
    WriteFileBytes(path, "new!", 4);
    auto bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new!");
    EXPECT_THROW(TFileStream(folder + "/missing/x", TFileMode::OpenRead), EFOpenError);
    int leftovers = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) leftovers += entry.path().filename() != "a.bin";
    EXPECT_EQ(leftovers, 0);
    std::filesystem::remove_all(folder);
}

// A full disk is said with the file and the reason, not as a bare "Stream
// write error".
TEST(Streams, AFailedWriteNamesTheFileAndTheReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TFileStream full("/dev/full", TFileMode::OpenReadWrite);
    const std::vector<uint8_t> block(1 << 20, 7);  // more than the stream buffers
    try {
        full.WriteBuffer(block.data(), int64_t(block.size()));
        ADD_FAILURE() << "the write went through";
    } catch (const EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
    }
}

namespace {

std::vector<uint8_t> PatternBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

}  // namespace

// Readers of files see what a memory stream of the same bytes shows them:
// the bytes, the short read and the empty read at and past the end, the
// position after every seek (past the end too), the size, the refusal of a
// position before the start, and bytes written over and after the end read
// back at once. A table of the places the file's buffering could show
// through (block edges, the end, reads longer than a block, writes into
// bytes already read), then a long random walk over the same kinds.
TEST(Streams, AFileMovesAsAMemoryStreamOfItsBytesDoes) {
    const std::string folder = TestScratchFolder("tw_platform_file_moves");
    const std::string path = folder + "/moves.bin";
    const int64_t block = TFileStream::BlockSize;
    const std::vector<uint8_t> initial = PatternBytes(static_cast<size_t>(3 * block + 123));
    WriteFileBytes(path, initial.data(), initial.size());
    TMemoryStream memory(initial);
    TFileStream file(path, TFileMode::OpenReadWrite);
    enum Kind { Read, ReadAll, Write, Seek };
    struct Step {
        Kind kind;
        int64_t value;  // bytes to read or write; the offset of a seek
        TSeekOrigin origin = TSeekOrigin::Begin;
    };
    uint8_t next = 1;
    std::string where;
    auto apply = [&](TStream& stream, const Step& step, std::vector<uint8_t>& got, const std::vector<uint8_t>& out) {
        got.clear();
        try {
            switch (step.kind) {
                case Read:
                case ReadAll: {
                    std::vector<uint8_t> bytes(static_cast<size_t>(step.value));
                    if (step.kind == ReadAll) stream.ReadBuffer(bytes.data(), step.value);
                    else bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), step.value)));
                    got = std::move(bytes);
                    break;
                }
                case Write: stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size())); break;
                case Seek: stream.Seek(step.value, step.origin); break;
            }
        } catch (const EStreamError&) {
            return std::string("refused");
        }
        return std::to_string(stream.GetPosition()) + " of " + std::to_string(stream.GetSize());
    };
    auto both = [&](const Step& step) {
        std::vector<uint8_t> out;
        if (step.kind == Write)
            for (int64_t i = 0; i < step.value; ++i) out.push_back(next++);
        std::vector<uint8_t> fromMemory, fromFile;
        const std::string memoryAt = apply(memory, step, fromMemory, out);
        const std::string fileAt = apply(file, step, fromFile, out);
        EXPECT_EQ(fileAt, memoryAt) << where;
        EXPECT_TRUE(fromFile == fromMemory) << where << ": " << fromFile.size() << " bytes, " << fromMemory.size();
    };
    const int64_t size = static_cast<int64_t>(initial.size());
    const Step table[] = {
        {Read, 5}, {Seek, block - 2}, {Read, 5},                 // across a block's edge
        {Seek, 3, TSeekOrigin::Current}, {Read, 2 * block + 1},  // longer than a block, from inside one
        {Seek, -10, TSeekOrigin::End}, {Read, 4}, {Read, 100},   // the short read at the end
        {Read, 1}, {ReadAll, 1},                                  // the empty read; a buffer read refused
        {Seek, 50, TSeekOrigin::End}, {Read, 3}, {Read, block},  // past the end: nothing, where it is
        {Seek, -1}, {Seek, -100000, TSeekOrigin::Current},       // before the start: refused, position kept
        {Seek, size - 3}, {ReadAll, 10},                          // a buffer read cut at the end
        {Seek, 10}, {Read, 20}, {Seek, 15}, {Write, 8},           // over bytes read a moment ago
        {Seek, 0}, {Read, 40},
        {Seek, block - 4}, {Write, 9}, {Seek, block - 6}, {Read, 12},  // over a block's edge
        {Seek, 2 * block}, {Write, 2 * block + 5}, {Seek, 2 * block - 1}, {Read, 3 * block},  // past the end
        {Seek, 40, TSeekOrigin::End}, {Write, 3}, {Seek, -60, TSeekOrigin::End}, {Read, 80},  // a gap of zeros
        {Read, 1}, {Write, 2}, {Seek, -3, TSeekOrigin::Current}, {Read, 3},                    // write after a read
    };
    for (size_t i = 0; i < std::size(table); ++i) {
        where = "step " + std::to_string(i);
        both(table[i]);
    }
    std::mt19937 random(20261215);
    const int64_t lengths[] = {1, 2, 3, 7, 64, block - 1, block, block + 1, 3 * block};
    for (int i = 0; i < 3000; ++i) {
        where = "random step " + std::to_string(i);
        const int64_t end = memory.GetSize();
        switch (random() % 6) {
            case 0:
            case 1: both({Read, lengths[random() % std::size(lengths)]}); break;
            case 2: both({random() % 4 ? Read : ReadAll, static_cast<int64_t>(random() % 40)}); break;
            case 3: both({Write, random() % 8 ? static_cast<int64_t>(random() % 50) : block + 3}); break;
            case 4: both({Seek, static_cast<int64_t>(random() % static_cast<uint32_t>(end + 100))}); break;
            default:
                both({Seek, static_cast<int64_t>(random() % (2 * block)) - block,
                      random() % 2 ? TSeekOrigin::Current : TSeekOrigin::End});
        }
        if (::testing::Test::HasFailure()) break;
    }
    file.Close();
    EXPECT_TRUE(ReadFileBytes(path) == memory.Bytes());
}

// A reader that takes a byte at a time, asks between reads where it is and
// how much is left, and goes back to the file's header now and then (as the
// readers of many small frames do) costs the system a read per page of the
// file at most, not several per byte.
TEST(Streams, AFileReadAByteAtATimeCostsTheSystemAReadPerPageAtMost) {
    if (SystemReadCalls() < 0) GTEST_SKIP() << "the system does not count read calls";
    const std::string folder = TestScratchFolder("tw_platform_file_reads");
    const std::string path = folder + "/bytes.bin";
    const std::vector<uint8_t> bytes = PatternBytes(512 * 1024);
    WriteFileBytes(path, bytes.data(), bytes.size());
    TFileStream file(path, TFileMode::OpenRead);
    const int64_t before = SystemReadCalls();
    size_t wrong = 0;
    uint8_t header[16];
    while (file.Remaining() > 0) {
        const int64_t at = file.GetPosition();
        uint8_t byte = 0;
        if (file.Read(&byte, 1) != 1 || byte != bytes[static_cast<size_t>(at)]) ++wrong;
        if (at % 64 == 0) {
            file.SetPosition(0);
            file.ReadBuffer(header, sizeof header);
            file.SetPosition(at + 1);
        }
    }
    const int64_t calls = SystemReadCalls() - before;
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(calls, static_cast<int64_t>(bytes.size() / 4096) + 16);
}

// Work files beside a target: a fresh name each, created exclusively, named
// after the target; never a file that is there already.
TEST(Paths, WorkFilesBesideATargetAreNewEachTime) {
    std::string folder = TestScratchFolder("tw_platform_work");
    ForceDirectories(folder);
    WriteFileBytes(folder + "/~movie.gif.tmp", "mine", 4);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = CreateWorkFileBeside(folder + "/movie.gif", ".gif");
        EXPECT_EQ(ExtractFilePath(name), folder + "/");
        EXPECT_TRUE(ExtractFileName(name).starts_with("~movie.gif.")) << name;
        EXPECT_EQ(ExtractFileExt(name), ".gif");
        EXPECT_EQ(std::filesystem::file_size(name), 0u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    auto mine = ReadFileBytes(folder + "/~movie.gif.tmp");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");
    // Where no work file can be made, or none could take the target's
    // place, the target is named: the work file's name means nothing to
    // whoever chose the target. A folder in the target's place is known
    // before anything is made.
    ForceDirectories(folder + "/taken.gif");
    const std::pair<std::string, std::string> refusals[] = {
        {folder + "/missing/movie.gif", "No such file or directory"},
        {"/proc/sys/movie.gif", "No such file or directory"},  // no file is made there, by root either
        {folder + "/taken.gif", "It is a folder."},
        {folder + "/taken.gif/", "It is a folder."},
    };
    for (const auto& [target, reason] : refusals) {
        SCOPED_TRACE(target);
        for (const bool check : {false, true}) {
            try {
                if (check) CheckFileCanBeMade(target);
                else CreateWorkFileBeside(target, ".gif");
                ADD_FAILURE() << "made a file to take its place";
            } catch (const EFCreateError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + target + "\". " + reason);
            }
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder + "/taken.gif"), {}), 0);
    CheckFileCanBeMade(folder + "/movie.gif");
    EXPECT_FALSE(std::filesystem::exists(folder + "/movie.gif"));
    // The work files, the file that was there, and the folder.
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(folder), {})), names.size() + 2);
    std::filesystem::remove_all(folder);
}

// A batch is put in place whole or not at all. What stops one of its files
// from going to its place after all were written (a folder put where one
// goes, a name longer than the folder takes, a file that may not be
// replaced) leaves every target as it was, the ones before it included,
// and no work file; the message names the target and why.
TEST(FileBatch, ACommitThatCannotPutEveryFileInPlaceLeavesEveryTargetAsItWas) {
    const std::string folder = TestScratchFolder("tw_platform_batch");
    const auto text = [](const std::string& file) {
        if (std::filesystem::is_directory(file)) return std::string("<folder>");
        if (!std::filesystem::exists(file)) return std::string("<none>");
        const auto bytes = ReadFileBytes(file);
        return std::string(bytes.begin(), bytes.end());
    };
    struct TCase {
        const char* name;
        std::function<std::string(const std::string& target)> spoil;  // the reason said
    };
    const TCase cases[] = {
        {"a folder put in its place",
         [](const std::string& target) {
             std::filesystem::remove(target);
             std::filesystem::create_directories(target + "/inside");
             return std::string("It is a folder.");
         }},
        {"a file that may not be replaced",
         [](const std::string& target) {
             // Cleared again below, before the folder goes.
             return SetFileImmutable(target, true) ? std::string("Operation not permitted") : std::string();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ForceDirectories(folder);
        const std::string first = folder + "/movie.swf", second = folder + "/movie.html", third = folder + "/new.js";
        WriteFileBytes(first, "old movie", 9);
        WriteFileBytes(second, "old page", 8);
        std::string message;
        bool spoilt = true;
        {
            TFileBatch batch;
            for (const std::string& target : {first, second, third})
                batch.Write(target, [](TStream& file) { file.WriteBuffer("new", 3); });
            const std::string reason = c.spoil(second);
            if (reason.empty()) {
                spoilt = false;
            } else {
                try {
                    batch.Commit();
                } catch (const EStreamError& e) {
                    message = e.what();
                }
                EXPECT_NE(message.find("\"" + second + "\". " + reason), std::string::npos) << message;
            }
        }
        SetFileImmutable(second, false);
        if (!spoilt) {
            // A capability of the machine's file system, not a tool the run
            // could install.
            std::cout << "[ note     ] " << c.name << ": the case cannot be made here\n";
            continue;
        }
        EXPECT_EQ(text(first), "old movie");
        EXPECT_EQ(text(third), "<none>");
        EXPECT_NE(text(second), "new");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"movie.html", "movie.swf"}));
    }
    // A name the folder cannot take is refused as its work file is made,
    // before anything is written.
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    const std::string tooLong = folder + "/" + NameOfBytes("L", ".html", 256);
    TFileBatch batch;
    try {
        batch.Write(tooLong, [](TStream& file) { file.WriteBuffer("new", 3); });
        ADD_FAILURE() << "a work file was made for it";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + tooLong + "\". File name too long");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);
    std::filesystem::remove_all(folder);
}

// Whether text is whole UTF-8: no character cut short.
bool WholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Any name the folder takes has its work file and its temporary file beside
// it, however long: ASCII, two-, three- and four-byte characters up to the
// file system's 255 bytes, and 80 CJK characters with ".gif" (244 bytes).
// The work file shortens the target's name, never cutting a character, and
// keeps what makes it a work file of its own; every way of writing through
// one puts the file under its whole name.
TEST(Paths, EveryNameTheFolderTakesHasItsWorkFile) {
    const std::string folder = TestScratchFolder("tw_platform_long_names");
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    const std::string names[] = {
        NameOfBytes("a", ".gif", 255),          NameOfBytes("a", ".avi", 238),
        NameOfBytes("\u00e9", ".swf", 255),     NameOfBytes("\u6f22", ".gif", 255),
        NameOfBytes("\U0001F600", ".ini", 255), NameOfBytes("\u6f22", ".gif", 244),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string target = folder + "/" + name;
        const std::string work = CreateWorkFileBeside(target, ".gif");
        EXPECT_EQ(ExtractFilePath(work), folder + "/");
        const std::string workName = ExtractFileName(work);
        EXPECT_LE(workName.size(), 255u);
        EXPECT_TRUE(WholeUtf8(workName)) << workName;
        EXPECT_TRUE(workName.starts_with("~")) << workName;
        EXPECT_TRUE(workName.ends_with(".gif")) << workName;
        EXPECT_TRUE(workName.starts_with("~" + name.substr(0, 40))) << workName;
        DeleteFileIfExists(work);
        EXPECT_NO_THROW(CheckFileCanBeMade(target));
        const std::string temporary = ExtractFileName(TemporaryNameBeside(target));
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(WholeUtf8(temporary)) << temporary;
        // Written whole, as a file replaced and as one of a batch.
        WriteFileBytes(target, "one", 3);
        auto bytes = ReadFileBytes(target);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one");
        {
            TFileBatch batch;
            batch.Write(target, [](TStream& file) { file.WriteBuffer("two", 3); });
            batch.Commit();
        }
        bytes = ReadFileBytes(target);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "two");
    }
    // Nothing but the targets is left.
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(folder), {})), std::size(names));
    std::filesystem::remove_all(folder);
}

TEST(Paths, RelativeAndAbsolute) {
    EXPECT_TRUE(IsAbsolutePath("/x"));
    EXPECT_TRUE(IsAbsolutePath("C:\\data\\x"));
    EXPECT_FALSE(IsAbsolutePath("data/x"));
    EXPECT_EQ(ExtractRelativePath("/a/b/", "/a/b/c/d.dat"), "c/d.dat");
    EXPECT_EQ(ExtractRelativePath("/a/b/", "/a/x/"), "../x/");
    EXPECT_EQ(ExtractFilePath("/a/b/c.swf"), "/a/b/");
    EXPECT_EQ(ExtractFileExt("/a/b/c.swf"), ".swf");
}

TEST(Zlib, RoundTripAndTruncation) {
    std::string text(200000, 'x');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(i);
    std::vector<uint8_t> packed = ZCompress(text.data(), text.size());
    // The header of a stream at the default level.
    EXPECT_EQ(packed[0], 0x78);
    std::vector<uint8_t> unpacked = ZDecompress(packed.data(), packed.size());
    EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);

    TMemoryStream source(std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2));
    TMemoryStream target;
    EXPECT_THROW(InflateExactly(source, static_cast<int64_t>(text.size()), target), EZDecompressionError);
    TMemoryStream whole(packed), out;
    EXPECT_THROW(InflateExactly(whole, static_cast<int64_t>(text.size()) + 10, out), EZDecompressionError);
}

TEST(Zlib, ProgressFiresPerOutputBuffer) {
    std::vector<uint8_t> noise(600000);
    uint32_t state = 1;
    for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    TMemoryStream out;
    int calls = 0;
    {
        TCompressionStream deflater(out);
        deflater.OnProgress = [&](TCompressionStream&) { ++calls; };
        deflater.WriteBuffer(noise.data(), static_cast<int64_t>(noise.size()));
        deflater.Finish();
    }
    EXPECT_EQ(calls, static_cast<int>(out.GetSize() / 65536));
}

TEST(MD5, KnownDigestsAndCrypt) {
    EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(MD5Hex(std::string(1000, 'a')).size(), 32u);
    TRandomSource random(7);
    std::string hash = MD5Crypt("secret", "", random);
    EXPECT_EQ(hash.size(), 28u);
    EXPECT_EQ(hash.substr(0, 3), "$1$");
    // A given salt is used as it is (its first two characters).
    EXPECT_EQ(MD5Crypt("secret", "$1$ab", random).substr(0, 6), "$1$ab$");
    EXPECT_EQ(MD5Crypt("secret", "abcdef", random), MD5Crypt("secret", "ab", random));
}

TEST(MD5, CryptAgreesWithOpenssl) {
    // openssl cuts passwords to 256 bytes, so it judges up to that length.
    for (std::string password : {std::string("secret"), std::string("p"), std::string(40, 'q'),
                                 std::string(256, 'r')}) {
        std::string ours = MD5Crypt(password, "Xy");
        std::string command = "openssl passwd -1 -salt Xy '" + password + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
        std::string theirs(line);
        while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r')) theirs.pop_back();
        EXPECT_EQ(ours, theirs) << password;
    }
}

TEST(MD5, CryptAgreesWithTheSystemCryptForLongPasswords) {
    // The system's crypt() takes passphrases of at most 512 bytes.
    for (size_t length : {size_t(255), size_t(256), size_t(300), size_t(511)}) {
        std::string password(length, 's');
        password[length / 2] = 'x';
        const char* theirs = crypt(password.c_str(), "$1$Xy$");
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(MD5Crypt(password, "Xy"), theirs) << length;
    }
}

TEST(Xml, TypedAttributesAndErrors) {
    TXmlDocument doc;
    doc.LoadFromString("<r i='$1F' f='2.5' b='true' s='caf\xC3\xA9' bad='x'><c>t</c><![CDATA[<x>]]></r>");
    TXmlNode r = doc.DocumentElement();
    EXPECT_EQ(r.AttrInt("i"), 31);
    EXPECT_DOUBLE_EQ(r.AttrFloat("f"), 2.5);
    EXPECT_TRUE(r.AttrBool("b"));
    EXPECT_EQ(r.AttrStr("s"), "caf\xE9");
    EXPECT_EQ(r.AttrIntDef("missing", 9), 9);
    EXPECT_THROW(r.AttrInt("missing"), EConvertError);
    EXPECT_THROW(r.AttrInt("bad"), EConvertError);
    EXPECT_EQ(r.ChildNode("c").Text(), "t");
    TXmlNode added = r.AddChild("n");
    added.SetAttrBool("flag", false);
    added.SetAttr("v", 0.1);
    added.AddCData("a]]>b");
    TXmlDocument again;
    again.LoadFromString(doc.SaveToString());
    TXmlNode n = again.DocumentElement().ChildNode("n");
    EXPECT_EQ(n.AttrStr("flag"), "False");
    EXPECT_DOUBLE_EQ(n.AttrFloat("v"), 0.1);
    EXPECT_EQ(n.Text(), "a]]>b");
    EXPECT_THROW(again.LoadFromString("<unclosed>"), EConvertError);
}

// The first look at a text: what it takes for plain XML loads, and what
// the parser refuses it never takes. What it leaves (other forms of XML) is
// the parser's to judge.
TEST(Xml, APlainTextIsOneTheParserTakes) {
    const struct {
        std::string text;
        bool plain;
    } cases[] = {
        {"<Txt.StrFormatedText><Line><StrText format=\"default\">Hi &amp; &#10;&#x41;</StrText></Line>"
         "</Txt.StrFormatedText>",
         true},
        {" <a b='1'\tc = \"&lt;2&gt;\" />\r\n", true},
        {"<a><b/>text<c:d e-f.g=\"\"></c:d ></a>", true},
        {"<a>\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80</a>", true},
        // The parser refuses these.
        {"", false},
        {"text", false},
        {"<a>", false},
        {"<a></b>", false},
        {"<a><b></a></b>", false},
        {"<a b=\"1\"", false},
        {"<a b=1/>", false},
        {"<a/><", false},
        {"<1a/>", false},
        {"</a>", false},
        // Plain but for a byte or a reference: left to the parser.
        {"<a>x < y</a>", false},
        {"<a>&nbsp;</a>", false},
        {"<a>&#;</a>", false},
        {"<a b=\"x<y\"/>", false},
        {"<a>\xC0\x80</a>", false},
        {"<a>\xED\xA0\x80</a>", false},
        {"<a>\xE2\x82</a>", false},
        {std::string("<a>\0</a>", 8), false},
        {"<a>\x01</a>", false},
        {"<a b='1'c='2'/>", false},
        {"<a/><b/>", false},
        {"\xEF\xBB\xBF<a/>", false},
        // Well-formed, but not in the plain form.
        {"<?xml version=\"1.0\"?><a/>", false},
        {"<a><!-- note --></a>", false},
        {"<a><![CDATA[<x>]]></a>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsPlainWellFormedXml(c.text), c.plain);
        TXmlDocument document;
        if (c.plain) EXPECT_NO_THROW(document.LoadFromString(c.text));
    }
    std::string deep;
    for (int i = 0; i < 100; ++i) deep = "<a>" + deep + "</a>";
    EXPECT_FALSE(IsPlainWellFormedXml(deep)) << "nesting past what the program writes is the parser's";
}

// The MIME database's files name icons; a name that is a path out of the
// icon themes is no icon, while the theme's own icon of the type is found.
// A database changed meanwhile is read again.
TEST(FileTypeIcon, IconNamesFromTheDatabaseStayInTheThemes) {
    const std::string folder = TestScratchFolder("tw_file_type_icon");
    std::filesystem::remove_all(folder);
    ForceDirectories(folder + "/mime");
    ForceDirectories(folder + "/icons/hicolor/16x16/mimetypes");
    ForceDirectories(folder + "/outside");
    const std::string globs = "50:image/x-outside:*.out\n50:image/x-inside:*.in\n";
    WriteFileBytes(folder + "/mime/globs2", globs.data(), globs.size());
    const std::string generic = "image/x-outside:../../../../outside/secret\n";
    WriteFileBytes(folder + "/mime/generic-icons", generic.data(), generic.size());
    WriteFileBytes(folder + "/outside/secret.png", "png", 3);
    WriteFileBytes(folder + "/icons/hicolor/16x16/mimetypes/image-x-inside.png", "png", 3);
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string keptHome = home ? home : "", keptDirs = dirs ? dirs : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_DATA_DIRS", folder.c_str(), 1);
    EXPECT_EQ(MimeTypeOfFileName("a.out"), "image/x-outside");
    EXPECT_EQ(FileTypeIconPath("a.out", 16), "");
    EXPECT_EQ(FileTypeIconPath("b.in", 16), folder + "/icons/hicolor/16x16/mimetypes/image-x-inside.png");
    // The database is read once while it stays unchanged; a database
    // written again (as its tools do, through a new file) is read again.
    const std::string swapped = "50:image/x-inside:*.out\n50:image/x-outside:*.in\n";
    WriteFileBytes(folder + "/mime/globs2", swapped.data(), swapped.size());
    EXPECT_EQ(MimeTypeOfFileName("a.out"), "image/x-inside");
    EXPECT_EQ(FileTypeIconPath("a.out", 16), folder + "/icons/hicolor/16x16/mimetypes/image-x-inside.png");
    const std::string named = "image/x-inside:image-x-named\n";
    WriteFileBytes(folder + "/mime/generic-icons", named.data(), named.size());
    WriteFileBytes(folder + "/icons/hicolor/16x16/mimetypes/image-x-named.png", "png", 3);
    std::filesystem::remove(folder + "/icons/hicolor/16x16/mimetypes/image-x-inside.png");
    EXPECT_EQ(FileTypeIconPath("a.out", 16), folder + "/icons/hicolor/16x16/mimetypes/image-x-named.png");
    home ? setenv("XDG_DATA_HOME", keptHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    dirs ? setenv("XDG_DATA_DIRS", keptDirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
    std::filesystem::remove_all(folder);
}

// An opener still at work after the wait (a browser run in the foreground)
// counts as done for now, and its answer is told when it ends; one that
// ends at once gives its own answer.
TEST(DesktopOpen, TheOpenersAnswerCountsHoweverLate) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tw-open-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto script = [&](const char* name, const char* body) {
        const std::filesystem::path path = folder / name;
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fprintf(file, "#!/bin/sh\n%s\n", body);
        std::fclose(file);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    };
    struct {
        std::string opener;
        bool opened;
    } cases[] = {{script("ok", "exit 0"), true},
                 {script("fails", "exit 3"), false},
                 {script("slow", "sleep 2; exit 1"), true},
                 {(folder / "missing").string(), false}};
    for (const auto& c : cases) {
        setenv("TW_URL_OPENER", c.opener.c_str(), 1);
        EXPECT_EQ(OpenWithDesktop("https://example.org/", 300), c.opened) << c.opener;
    }
    // The slow one is watched to its end, which is told however late.
    std::promise<bool> answered;
    setenv("TW_URL_OPENER", script("late", "sleep 1; exit 4").c_str(), 1);
    EXPECT_TRUE(OpenWithDesktop("https://example.org/", 300, [&](bool opened) { answered.set_value(opened); }));
    std::future<bool> answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    unsetenv("TW_URL_OPENER");
    EXPECT_FALSE(OpenWithDesktop(""));
    std::filesystem::remove_all(folder);
}

// Keys by what they type in the keyboard layout, as the system's layouts
// (xkb-data) define them: Latin letters stay where the layout has them, a
// Cyrillic layout names the key at the letter's place; digits stay digits
// while their key types them.
TEST(KeyboardLayout, KeysAreNamedByWhatTheyTypeInTheLayout) {
    const char* before = std::getenv("XKB_DEFAULT_LAYOUT");
    const std::string saved = before ? before : "";
    struct {
        const char* layout;
        uint16_t key;
        std::u16string text;
    } cases[] = {
        {"us", 'A', u"A"},  {"us", '7', u"7"},       {"ru", 'A', u"\u0424"}, {"ru", 'Q', u"\u0419"},
        {"ru", '1', u"1"},  {"de", 'Y', u"Y"},       {"de", 'Z', u"Z"},      {"fr", 'A', u"A"},
        {"fr", '2', u"2"},  {"gr", 'W', u"\u03A3"}, {"us", 0x63, u"3"},     {"us", 0x70, u""},
    };
    for (const auto& c : cases) {
        setenv("XKB_DEFAULT_LAYOUT", c.layout, 1);
        EXPECT_EQ(KeyboardLayoutKeyText(c.key), c.text) << c.layout << " " << c.key;
    }
    setenv("XKB_DEFAULT_LAYOUT", "ru", 1);
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    // Of a list, the active group's layout is in force (the first until
    // the window system tells another); a variant list may be shorter.
    setenv("XKB_DEFAULT_LAYOUT", "us,ru", 1);
    setenv("XKB_DEFAULT_VARIANT", "intl", 1);
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"A");
    EXPECT_EQ(KeyboardLayoutName(), "us, intl");
    SetKeyboardLayoutGroup(1);
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"\u0424");
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    SetKeyboardLayoutGroup(3);  // past the list: its last
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    SetKeyboardLayoutGroup(0);
    unsetenv("XKB_DEFAULT_VARIANT");
    if (before) setenv("XKB_DEFAULT_LAYOUT", saved.c_str(), 1);
    else unsetenv("XKB_DEFAULT_LAYOUT");
}
