// A SANE configuration of a test's own with only SANE's "test" backend,
// devices test:0 .. test:n-1 (none: no backend at all), in a folder of the
// process's own under the fixtures (SANE keeps the folder it first read,
// and tests running side by side must not share one). SANE reads it when
// it starts, so it applies from the next start of the library.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace imaging_test {

inline std::filesystem::path WriteSaneConfig(const std::filesystem::path& fixtures, int devices) {
    const auto folder = fixtures / "acquire_sane" / std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // Written aside and moved in: a reader on another thread (the device
    // manager's poll) sees the old file or the new one, never half of one.
    const auto put = [&folder](const char* name, const std::string& text) {
        const auto aside = folder / (std::string(name) + ".new");
        std::ofstream(aside) << text;
        std::filesystem::rename(aside, folder / name);
    };
    put("dll.conf", devices > 0 ? "test\n" : "");
    put("test.conf",
        "number_of_devices " + std::to_string(devices) +
            "\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\nthree-pass-order RGB\n"
            "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\n"
            "test-picture \"Solid black\"\ninvert-endianess false\nread-limit false\nread-limit-size 1\n"
            "read-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\nfuzzy-parameters false\n"
            "ppl-loss 0\nnon-blocking false\nselect-fd false\nenable-test-options false\n"
            "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
            "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
    const char* now = std::getenv("SANE_CONFIG_DIR");
    if (!now || folder.string() != now) setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
    return folder;
}

}  // namespace imaging_test
