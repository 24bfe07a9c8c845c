// TIFF LZW: a table of (prefix code, last byte) pairs that the decoder
// unwinds backwards into its output, and the classic hashed compressor.
#include "imaging/io/ie_tiff_lzw.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/work_budget.h"

// Common base, so that either coder travels through one opaque pointer; the virtual destructor
// lets delete through it free the whole object.
struct TIETIFFLZWState {
    virtual ~TIETIFFLZWState() = default;
};

namespace {

constexpr int32_t kClear = 256, kEnd = 257, kFirstFree = 258;
// One entry more than 12 bits can name, since the decoder still adds an entry for a code read
// after 4,095 is taken.
constexpr int32_t kTableSize = 4097;

// Keeps the input by pointer, so the block must stay alive as long as the state.
class TDecoder : public TIETIFFLZWState {
public:
    TDecoder(const uint8_t* input, int64_t size, int32_t rowLength)
        : input_(input), size_(size), rowLength_(rowLength),
          // Writers before the TIFF 5.0 codes (libtiff's "compat" LZW)
          // packed codes least significant bit first and widened them one
          // code late; their first code, Clear, starts with 00 and a low 1.
          compat_(size >= 2 && input[0] == 0 && (input[1] & 1) != 0),
          // The longest string is 4,096 bytes; a row ends once it is full.
          out_(static_cast<size_t>(rowLength) + kTableSize + 8) {
        for (int32_t i = 0; i < 256; ++i) {
            suffix_[i] = first_[i] = static_cast<uint8_t>(i);
            length_[i] = 1;
        }
    }

    // The returned row lies in out_ and holds until the next call. Strings ignore row ends, so
    // surplus bytes move to the front for the next row. After an error each call gives nullptr.
    uint8_t* NextRow() {
        if (error_) return nullptr;
        if (held_ > rowLength_) {
            std::memmove(out_.data(), out_.data() + rowLength_, static_cast<size_t>(held_ - rowLength_));
            held_ -= rowLength_;
        } else {
            held_ = 0;
        }
        while (held_ < rowLength_ && !ended_) {
            int32_t code = ReadCode();
            if (code < 0 || code == kEnd) break;
            if (code == kClear) {
                Clear();
                // (Clear codes may follow one another.)
                do code = ReadCode();
                while (code == kClear);
                if (code < 0 || code == kEnd) break;
                // After a Clear nextFree_ is 258, so only a single byte passes here; it adds no
                // entry, having no string before it to extend.
                if (code >= nextFree_) return Fail();
                Emit(code);
                previous_ = code;
                continue;
            }
            if (previous_ < 0) previous_ = code;
            if (code < nextFree_) {
                Emit(code);
                if (!Add(previous_, code)) return Fail();
            } else if (code == nextFree_) {
                // The previous string followed by its own first byte.
                if (!Add(previous_, previous_)) return Fail();
                // The entry must exist before it can be written out, so Add comes first here. With
                // previous_ 65 and code 258 arriving as nextFree_, 258 becomes the byte 65 twice.
                Emit(nextFree_ - 1);
            } else {
                return Fail();
            }
            previous_ = code;
        }
        if (held_ < rowLength_) {
            // An end code gets flagged only here. With 4-byte rows and 6 bytes decoded, the second
            // row is 2 bytes and 2 zeros.
            ended_ = true;
            std::fill(out_.begin() + held_, out_.begin() + rowLength_, uint8_t{0});
        }
        return out_.data();
    }

    bool Ended() const { return ended_; }

private:
    uint8_t* Fail() {
        error_ = true;
        return nullptr;
    }

    void Clear() {
        nextFree_ = kFirstFree;
        width_ = 9;
    }

    int32_t ReadCode() {
        const uint64_t end = static_cast<uint64_t>(size_) * 8;
        // Fewer bits than one code count as the end of the block, not as an error.
        if (bitPosition_ + static_cast<uint64_t>(width_) > end) {
            ended_ = true;
            return -1;
        }
        const uint64_t byte = bitPosition_ / 8;
        if (compat_) {
            uint32_t low = 0;
            for (uint64_t i = 0; i < 3; ++i)
                low |= (byte + i < static_cast<uint64_t>(size_) ? uint32_t{input_[byte + i]} : 0u) << (8 * i);
            const int32_t code = static_cast<int32_t>(low >> (bitPosition_ % 8) & ((1u << width_) - 1));
            bitPosition_ += static_cast<uint64_t>(width_);
            return code;
        }
        uint32_t word = 0;
        if (byte + 4 <= static_cast<uint64_t>(size_)) {
            const uint8_t* p = input_ + byte;
            word = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
        } else {
            for (uint64_t i = 0; i < 4; ++i)
                word = word << 8 | (byte + i < static_cast<uint64_t>(size_) ? input_[byte + i] : 0u);
        }
        // At most 7 bits of offset and 12 of code fit easily in 32. At bit 9 with width 9, the
        // word starts at byte 1, moves up by 1, and its top 9 bits are the code.
        word <<= bitPosition_ % 8;
        bitPosition_ += static_cast<uint64_t>(width_);
        return static_cast<int32_t>(word >> (32 - width_));
    }

    // Names the string of prefix plus the first byte of extension's string as the next code; false
    // makes NextRow fail.
    bool Add(int32_t prefix, int32_t extension) {
        // Old writers went on without a Clear once the table was full: the
        // strings they add then are past what 12 bits can name.
        if (compat_ && nextFree_ >= kTableSize - 1) return prefix < nextFree_ && extension < nextFree_;
        if (prefix >= nextFree_ || extension >= nextFree_ || nextFree_ >= kTableSize) return false;
        if (length_[prefix] >= kTableSize - 1) return false;
        const int32_t code = nextFree_++;
        prefix_[code] = static_cast<uint16_t>(prefix);
        suffix_[code] = first_[extension];
        first_[code] = first_[prefix];
        length_[code] = static_cast<uint16_t>(length_[prefix] + 1);
        const int32_t late = compat_ ? 1 : 0;
        // Once 510 is taken the next code has 10 bits, though 511 would still fit in 9; compat
        // data widen once 511 is taken.
        if (nextFree_ == 511 + late) width_ = 10;
        else if (nextFree_ == 1023 + late) width_ = 11;
        else if (nextFree_ == 2047 + late) width_ = 12;
        return true;
    }

    // Following prefixes gives the last byte first, so length_ locates the string's end and it is
    // filled backwards.
    void Emit(int32_t code) {
        const int32_t length = length_[code];
        uint8_t* at = out_.data() + held_ + length;
        while (code >= 256) {
            *--at = suffix_[code];
            code = prefix_[code];
        }
        *--at = static_cast<uint8_t>(code);
        held_ += length;
    }

    const uint8_t* input_;
    int64_t size_;
    int32_t rowLength_;
    bool compat_;
    std::vector<uint8_t> out_;
    int32_t held_ = 0;
    uint64_t bitPosition_ = 0;
    int32_t width_ = 9;
    int32_t nextFree_ = kFirstFree;
    int32_t previous_ = -1;
    bool error_ = false, ended_ = false;
    // Indexed by code. Clear leaves old entries in place; the comparisons with nextFree_ keep them
    // from use.
    uint16_t prefix_[kTableSize] = {};
    uint8_t suffix_[kTableSize] = {};
    uint8_t first_[kTableSize] = {};
    uint16_t length_[kTableSize] = {};
};

// Holds the stream by reference, and its destructor writes nothing: without Finish the pending
// string and buffered bytes are lost.
class TEncoder : public TIETIFFLZWState {
public:
    explicit TEncoder(TStream& output) : output_(output) {
        // A free slot is -1 because 0 is a real key, byte 0 after code 0.
        std::fill(std::begin(keys_), std::end(keys_), -1);
        Put(kClear);
    }

    // prefix_ carries over between calls, so strings run across rows.
    void Compress(const uint8_t* data, int32_t length) {
        for (int32_t i = 0; i < length; ++i) {
            const int32_t c = data[i];
            if (prefix_ < 0) {
                prefix_ = c;
                continue;
            }
            const int32_t key = (c << 12) + prefix_;
            // Both operands are below 4,096, so the slot is too, inside the table. For c 65 and
            // prefix_ 66 the key is 266,306 and the slot 1,106.
            int32_t slot = (c << 4) ^ prefix_;
            if (keys_[slot] == key) {
                prefix_ = codes_[slot];
                continue;
            }
            if (keys_[slot] >= 0) {
                // kHashSize is prime and at most 3,836 slots are used, so probing meets the key or
                // a free slot, which then takes the new pair.
                const int32_t step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0) slot += kHashSize;
                    if (keys_[slot] == key) {
                        found = true;
                        break;
                    }
                } while (keys_[slot] >= 0);
                if (found) {
                    prefix_ = codes_[slot];
                    continue;
                }
            }
            Put(prefix_);
            prefix_ = c;
            // The last code given is 4,093. c already waits in prefix_ to start the next string;
            // clearing_ is set before Put so that Clear goes out at the old width and later codes
            // at 9 bits.
            if (nextFree_ > 4093) {
                std::fill(std::begin(keys_), std::end(keys_), -1);
                nextFree_ = kFirstFree;
                clearing_ = true;
                Put(kClear);
            } else {
                keys_[slot] = key;
                codes_[slot] = static_cast<uint16_t>(nextFree_++);
            }
        }
    }

    void Finish() {
        if (prefix_ >= 0) Put(prefix_);
        Put(kEnd);
        if (bits_ > 0) {
            // The last bits, at most 7, go out padded with zeros below.
            buffer_[filled_++] = static_cast<uint8_t>(accumulator_ >> 24);
            bits_ = 0;
        }
        Flush();
    }

private:
    static constexpr int32_t kHashSize = 5003;

    void Put(int32_t code) {
        // bits_ is below 8 here, so the shift is at least 13 and the code lands just under the
        // pending bits.
        accumulator_ |= static_cast<uint32_t>(code) << (32 - width_ - bits_);
        bits_ += width_;
        while (bits_ >= 8) {
            buffer_[filled_++] = static_cast<uint8_t>(accumulator_ >> 24);
            accumulator_ <<= 8;
            bits_ -= 8;
            if (filled_ > 253) Flush();
        }
        if (clearing_) {
            width_ = 9;
            maxCode_ = 511;
            clearing_ = false;
        } else if (nextFree_ >= maxCode_ && width_ < 12) {
            // Compress adds its entry after Put, so nextFree_ here equals the decoder's after the
            // same code. Both reach 511 at the 254th code after a Clear, and the 255th has 10
            // bits.
            ++width_;
            maxCode_ = width_ == 12 ? 4095 : (1 << width_) - 1;
        }
    }

    void Flush() {
        if (filled_ > 0) output_.WriteBuffer(buffer_, filled_);
        filled_ = 0;
    }

    TStream& output_;
    uint8_t buffer_[256] = {};
    int32_t filled_ = 0;
    uint32_t accumulator_ = 0;
    int32_t bits_ = 0;
    int32_t width_ = 9, maxCode_ = 511, nextFree_ = kFirstFree;
    bool clearing_ = false;
    int32_t prefix_ = -1;
    int32_t keys_[kHashSize];
    uint16_t codes_[kHashSize] = {};
};

}  // namespace

// The caller owns the state and frees it through IETIFFLZWDecompress with a null input. A negative
// size counts as empty.
TIETIFFLZWState* IETIFFLZWBeginBlock(const uint8_t* input, int64_t size, int32_t rowLength) {
    return new TDecoder(input, std::max<int64_t>(size, 0), std::max(rowLength, 1));
}

// True once a row was padded; a block that exactly fills its rows shows false until one more is
// asked for. Also false for a failed block or no decoder.
bool IETIFFLZWEnded(const TIETIFFLZWState* state) {
    const auto* decoder = dynamic_cast<const TDecoder*>(state);
    return decoder && decoder->Ended();
}

// The first call fixes the input and row length; later ones continue from the state. A null input
// frees it.
uint8_t* IETIFFLZWDecompress(const uint8_t* input, int32_t rowLength, TIETIFFLZWState*& state) {
    if (!input) {
        delete state;
        state = nullptr;
        return nullptr;
    }
    // Without a size, the block is taken to end where the decoder meets its
    // end code; the reader always gives one.
    if (!state) state = IETIFFLZWBeginBlock(input, std::numeric_limits<int32_t>::max(), rowLength);
    ChargeWork(rowLength);
    auto* decoder = dynamic_cast<TDecoder*>(state);
    return decoder ? decoder->NextRow() : nullptr;
}

// A null input finishes the block and frees the state; with no state, nothing is written. The
// first call fixes the output stream.
void IETIFFLZWCompress(const uint8_t* input, int32_t length, TStream& output, TIETIFFLZWState*& state) {
    if (!input) {
        if (auto* encoder = dynamic_cast<TEncoder*>(state)) encoder->Finish();
        delete state;
        state = nullptr;
        return;
    }
    if (!state) state = new TEncoder(output);
    if (auto* encoder = dynamic_cast<TEncoder*>(state)) encoder->Compress(input, length);
}

void IEInstallTIFFLZWHooks() {
    TIFFLZWDecompressorHook = IETIFFLZWDecompress;
    TIFFLZWCompressorHook = IETIFFLZWCompress;
}
