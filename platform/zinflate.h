// The one way the program inflates deflate data: every reader of zlib, raw
// deflate or gzip data (streams, PNG chunks, TIFF strips, PSD channels,
// DICOM data sets, SWF bodies and tags) inflates through TInflater, which
// counts every byte it makes against the work budget of the load that runs
// (platform/work_budget.h): a small body that inflates to far more than
// its bytes can back is refused there, whoever reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

class TInflater {
public:
    enum class TFormat { Zlib, Raw, Gzip, ZlibOrGzip };

    explicit TInflater(TFormat format = TFormat::Zlib);
    ~TInflater();
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Inflates from in (inLeft bytes) into out (outLeft bytes of room) as
    // far as either goes or the data ends, moving the four along. Returns
    // zlib's code: Z_OK, Z_STREAM_END, Z_BUF_ERROR (no progress possible),
    // or a negative error (Message() says which). What it wrote is charged
    // to the running load's budget; a charge past it raises EWorkBudget.
    int Step(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int flush = Z_NO_FLUSH);
    // Starts a new stream of the same format.
    void Reset();

    bool Ended() const { return ended_; }
    uint64_t TotalIn() const { return zs_.total_in; }
    uint64_t TotalOut() const { return zs_.total_out; }
    // zlib's detail for the last error, or its text for the code.
    std::string Message(int code) const;

private:
    z_stream zs_{};
    bool ended_ = false;
};

// All of a whole stream inflated, at most maxOut bytes (the rest of a longer
// one is an error, as is a stream that ends early): the convenience of
// callers that hold the compressed bytes whole. Raises EZDecompressionError
// with zlib's text for the code (prefix before it), EWorkBudget past the
// budget.
std::vector<uint8_t> InflateWhole(const void* input, size_t size, size_t maxOut,
                                  TInflater::TFormat format = TInflater::TFormat::Zlib,
                                  const std::string& prefix = "");
