/*
 * Keeps registry keys and values in one ini text file a root, as a flat list of full key paths
 * each carrying its values. Reads go through LoadStore, which parses the file anew; changes go
 * through ChangeStore, which loads, edits and renders the store under a file lock, so an object
 * caches no data between calls. What an object does hold is its root, current path, open flag and
 * read-only flag: a key has to be opened before values can be read or written. The typed readers
 * and writers convert to and from raw bytes and meet in QueryValue and SetValue.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/ini_line.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/xdg.h"

namespace {

// One value in its raw registry bytes, whatever text form the file gives it. An empty name is the
// key's default value, written as "@".
struct StoredValue {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

// Keys are not nested: path is the full normalised path below the root, and a parent may exist
// only as the front part of a longer path.
struct StoredKey {
    std::string path;
    std::vector<StoredValue> values;
};

using Store = std::vector<StoredKey>;

// ------------------------------------------------------------ names and case

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && a == b) return true;
    // Case folding works on UTF-16 units one by one, so names whose unit counts differ cannot
    // match.
    std::u16string wa = Utf8ToWide(a), wb = Utf8ToWide(b);
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (WideCharToUpper(wa[i]) != WideCharToUpper(wb[i])) return false;
    return true;
}

// "\A\\B\" and "A\B" are the same key.
std::string NormalizeKey(const std::string& key) {
    std::string result, part;
    auto flush = [&] {
        // Skipping empty parts is what removes leading, doubled and trailing backslashes.
        if (part.empty()) return;
        if (!result.empty()) result += '\\';
        result += part;
        part.clear();
    };
    for (char c : key) {
        if (c == '\\') flush();
        else part += c;
    }
    // The last part has no backslash after it to trigger the flush.
    flush();
    return result;
}

// Both arguments must be normalised. The backslash test keeps siblings apart: "Software2" is not
// below "Software", while "software\Vendor" is. An empty key is the root, which holds all paths.
bool IsSameOrBelow(const std::string& path, const std::string& key) {
    if (key.empty()) return true;
    if (SameName(path, key)) return true;
    return path.size() > key.size() && path[key.size()] == '\\' && SameName(path.substr(0, key.size()), key);
}

// The result points into the vector, so adding or erasing keys makes it invalid.
StoredKey* FindKey(Store& store, const std::string& path) {
    for (auto& key : store)
        if (SameName(key.path, path)) return &key;
    return nullptr;
}

// Like FindKey, returns a pointer that lasts only until the key's value list changes.
StoredValue* FindValue(StoredKey& key, const std::string& name) {
    for (auto& value : key.values)
        if (SameName(value.name, name)) return &value;
    return nullptr;
}

// ------------------------------------------------------------- the file form

std::string Quote(const std::string& text) {
    // Line breaks must be escaped because Parse splits the text into lines before it looks at
    // quotes.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out + '"';
}

// Reads a quoted text starting at text[at] == '"'; moves at past its end.
bool Unquote(const std::string& text, size_t& at, std::string& out) {
    out.clear();
    // The first step moves past the opening quote.
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        // A backslash that ends the text has nothing to escape and is kept as it is; the closing
        // quote is then missing and the result is false.
        if (c == '\\' && at + 1 < text.size()) {
            char next = text[++at];
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        } else {
            out += c;
        }
    }
    // No closing quote was found; out holds what was read so far and is not to be used.
    return false;
}

// Tells whether Parse would read the bare name back unchanged. A leading "@", ";", "#" or "["
// would turn the line into a default value, comment or section, blanks at the ends would be
// trimmed, and an "=" inside would split the line too early.
bool IsPlainName(const std::string& name) {
    if (name.empty() || std::strchr("@;#[ \t\"", name.front()) != nullptr) return false;
    if (name.back() == ' ' || name.back() == '\t') return false;
    return name.find_first_of("=\"\r\n") == std::string::npos;
}

// String data as the wide registry calls store it: UTF-16LE with one NUL at
// the end. Only such data, free of lone surrogates, is written as text.
bool StringDataAsText(const std::vector<uint8_t>& data, std::string& text) {
    // Even an empty string needs the two bytes of its NUL.
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string wide;
    for (size_t i = 0; i < data.size(); i += 2) wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (wide.back() != 0) return false;
    wide.pop_back();
    // An inner NUL sends the value to the hex form, so bytes after it are kept exactly.
    if (wide.find(u'\0') != std::u16string::npos) return false;
    for (size_t i = 0; i < wide.size(); ++i) {
        bool high = wide[i] >= 0xD800 && wide[i] < 0xDC00, low = wide[i] >= 0xDC00 && wide[i] < 0xE000;
        // A low surrogate with a high one before it is skipped below, so one met here stands
        // alone.
        if (low) return false;
        if (high) {
            if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] >= 0xE000) return false;
            ++i;
        }
    }
    text = WideToUtf8(wide);
    return true;
}

// The inverse of StringDataAsText: "A" becomes 41 00 00 00, and an empty text becomes just 00 00.
std::vector<uint8_t> TextAsStringData(const std::string& text) {
    std::vector<uint8_t> data;
    for (char16_t c : Utf8ToWide(text)) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Picks the most readable form that still gives back the same type and bytes. Data that does not
// fit its type falls through to hex: a REG_SZ of odd length is written as "hex(1):", a REG_DWORD
// of two bytes as "hex(4):".
std::string RenderValue(const StoredValue& value) {
    std::string text;
    if (value.type == REG_SZ && StringDataAsText(value.data, text)) return Quote(text);
    if (value.type == REG_EXPAND_SZ && StringDataAsText(value.data, text)) return "expand:" + Quote(text);
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The top byte is widened to unsigned first, as shifting it as an int could run into the
        // sign bit. Bytes 0f 00 00 00 give "dword:0000000f".
        uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (uint32_t(value.data[3]) << 24);
        return FormatStr("dword:%08x", number);
    }
    std::string out = value.type == REG_BINARY ? "hex:" : FormatStr("hex(%x):", value.type);
    for (size_t i = 0; i < value.data.size(); ++i) out += FormatStr(i ? ",%02x" : "%02x", value.data[i]);
    return out;
}

// A key without values still gets its section line, which is all that keeps it in existence.
// Comments found in the old file are not in the Store and so are not written back.
std::string Render(const Store& store) {
    std::string out = "; Per-user settings: one section a registry key, one line a value.\n";
    for (const auto& key : store) {
        out += "\n[" + key.path + "]\n";
        for (const auto& value : key.values) {
            // A value really named "@" comes out quoted, which sets it apart from the default
            // value.
            std::string name = value.name.empty() ? "@" : IsPlainName(value.name) ? value.name : Quote(value.name);
            out += name + "=" + RenderValue(value) + "\n";
        }
    }
    return out;
}

std::string Trim(const std::string& text) { return std::string(IniTrim(std::string_view(text))); }

// Appends to data. Empty text succeeds with no bytes, so an empty binary value survives a rewrite.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& data) {
    std::string digits;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    // Half a byte is left over, so the whole value is refused.
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        data.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Reads the forms RenderValue writes. Text that starts with a known prefix but goes wrong after it
// is refused, not taken as bare text.
bool ParseValue(const std::string& text, StoredValue& value) {
    size_t at = 0;
    std::string string;
    // Reads the quoted text that begins at start; anything after the closing quote is ignored.
    auto quoted = [&](size_t start, uint32_t type) {
        at = start;
        if (at >= text.size() || text[at] != '"' || !Unquote(text, at, string)) return false;
        value.type = type;
        value.data = TextAsStringData(string);
        return true;
    };
    if (text.rfind("\"", 0) == 0) return quoted(0, REG_SZ);
    if (text.rfind("expand:", 0) == 0) return quoted(7, REG_EXPAND_SZ);
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        // At most eight hex digits fit 32 bits, and checking them first means stoul cannot throw.
        if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        uint32_t number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        value.type = REG_DWORD;
        // Lowest byte first: "dword:f" gives 0f 00 00 00.
        value.data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        value.type = REG_BINARY;
        return ParseHexBytes(text.substr(4), value.data);
    }
    if (text.rfind("hex(", 0) == 0) {
        size_t close = text.find("):");
        // The digits start at position 4, so a close of 4 means "hex():" without a type and a
        // close of 12 is the limit of eight digits.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        std::string digits = text.substr(4, close - 4);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        value.type = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        return ParseHexBytes(text.substr(close + 2), value.data);
    }
    // A bare text, as a person may write it by hand.
    value.type = REG_SZ;
    value.data = TextAsStringData(text);
    return true;
}

// Lines that make no sense are passed over: a damaged store loses those
// lines only, never the rest of the settings.
Store Parse(const std::string& text) {
    Store store;
    StoredKey* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line break.
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string path = NormalizeKey(line.substr(1, line.size() - 2));
            // A section that appears twice is merged into the first one.
            current = FindKey(store, path);
            if (current == nullptr) {
                store.push_back({path, {}});
                // Adding a key may move the others, so the pointer is taken again after the push.
                current = &store.back();
            }
            continue;
        }
        // Lines ahead of the first section belong to no key.
        if (current == nullptr) continue;
        StoredValue value;
        size_t at = 0;
        if (line[0] == '"') {
            // A quoted name is unescaped as a whole, so an "=" inside it does not end it.
            if (!Unquote(line, at, value.name)) continue;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            if (at >= line.size() || line[at] != '=') continue;
        } else {
            at = line.find('=');
            if (at == std::string::npos) continue;
            value.name = Trim(line.substr(0, at));
            // Only the bare "@" means the default value; a quoted one took the other branch and
            // keeps its name.
            if (value.name == "@") value.name.clear();
        }
        if (!ParseValue(Trim(line.substr(at + 1)), value)) continue;
        // The last of several lines with the same name wins but stays at the place of the first.
        if (StoredValue* old = FindValue(*current, value.name)) *old = std::move(value);
        else current->values.push_back(std::move(value));
    }
    return store;
}

// ------------------------------------------------------------ store on disk

const char* RootName(uint32_t root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    default: return nullptr;
    }
}

// An unknown root or a missing file gives an empty store. No lock is taken here; ChangeStore holds
// its own around the call.
Store LoadStore(uint32_t root) {
    std::string fileName = TRegistry::StoreFileName(root);
    if (fileName.empty() || !FileExists(fileName)) return {};
    std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    return Parse(std::string(bytes.begin(), bytes.end()));
}

// Runs change on the store under an exclusive lock and writes the result
// when change says so. False when the store cannot be written.
bool ChangeStore(uint32_t root, const std::function<bool(Store&)>& change) {
    std::string fileName = TRegistry::StoreFileName(root);
    if (fileName.empty()) return false;
    try {
        ForceDirectories(ExtractFilePath(fileName));
    } catch (const Exception&) {
        return false;
    }
    // The lock has a file of its own because the store file is rewritten through a temporary one,
    // and a lock on the old file would not cover its successor.
    int lock = open((fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    // Waits until the current holder lets go. change must therefore not call ChangeStore for the
    // same root: the second open would wait for the first for good.
    flock(lock, LOCK_EX);
    bool written = false;
    try {
        // Loading under the lock makes the change build on what the last writer left.
        Store store = LoadStore(root);
        if (change(store)) {
            std::string text = Render(store);
            WriteFileBytes(fileName, text.data(), text.size());
        }
        // Also true when change found nothing to write, so callers who need to know keep a flag of
        // their own.
        written = true;
    } catch (const Exception&) {
        written = false;
    }
    flock(lock, LOCK_UN);
    close(lock);
    return written;
}

}  // namespace

// An empty result marks an unknown root; LoadStore and ChangeStore both test for it.
std::string TRegistry::StoreFileName(uint32_t root) {
    const char* name = RootName(root);
    return name ? XdgConfigHome() + "/registry/" + name + ".ini" : std::string();
}

std::string TRegistry::RewriteStoreText(const std::string& text) { return Render(Parse(text)); }

void TRegistry::SetRootKey(uint32_t root) {
    // The current path belongs to the old root and means nothing under the new one.
    CloseKey();
    root_ = root;
}

// Returns a path without a leading backslash. With "Software\Vendor" current, "Product" gives
// "Software\Vendor\Product" and "\Product" gives "Product"; an empty key gives the current key
// itself.
std::string TRegistry::Resolve(const std::string& key) const {
    if (!key.empty() && key[0] == '\\') return NormalizeKey(key);
    return NormalizeKey(current_ + '\\' + key);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = Resolve(key);
    // The path is already resolved; the backslash stops KeyExists from putting the current path in
    // front of it again.
    if (!KeyExists('\\' + path)) {
        if (!canCreate) return false;
        bool created = ChangeStore(root_, [&](Store& store) {
            // Another process may have created the key since the check above. Returning false
            // skips the write, yet still counts as success.
            if (FindKey(store, path)) return false;
            // One entry is enough for the parents too, as KeyExists accepts a path that has
            // something below it.
            store.push_back({path, {}});
            return true;
        });
        if (!created) return false;
    }
    // Set only after success, so a failed open leaves the earlier key current.
    current_ = path;
    open_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!OpenKey(key, false)) return false;
    // Must follow OpenKey, which clears the flag. SetValue and DeleteValue check it.
    readOnly_ = true;
    return true;
}

// An empty path is also that of an opened root, so open_ is what tells "root" from "none".
void TRegistry::CloseKey() {
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) {
    if (RootName(root_) == nullptr) return false;
    std::string path = Resolve(key);
    // The root exists even before its file does.
    if (path.empty()) return true;
    // A key counts as present when it has a section or when some stored key lies below it.
    for (const auto& stored : LoadStore(root_))
        if (IsSameOrBelow(stored.path, path)) return true;
    return false;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string path = Resolve(key);
    // An empty path would match the entire store, so deleting the root is refused.
    if (path.empty()) return false;
    bool found = false;
    bool written = ChangeStore(root_, [&](Store& store) {
        size_t before = store.size();
        std::erase_if(store, [&](const StoredKey& stored) { return IsSameOrBelow(stored.path, path); });
        found = store.size() != before;
        return found;
    });
    // written alone is also true when nothing matched.
    return written && found;
}

bool TRegistry::QueryValue(const std::string& name, uint32_t& type, std::vector<uint8_t>& data) {
    if (!open_) return false;
    Store store = LoadStore(root_);
    StoredKey* key = FindKey(store, current_);
    // A key known only as the parent of others has no entry and thus no values. On false, type and
    // data are left untouched.
    StoredValue* value = key ? FindValue(*key, name) : nullptr;
    if (value == nullptr) return false;
    type = value->type;
    data = value->data;
    return true;
}

void TRegistry::SetValue(const std::string& name, uint32_t type, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool written = open_ && !readOnly_ && ChangeStore(root_, [&](Store& store) {
        StoredKey* key = FindKey(store, current_);
        // The open key may have no section, being only a parent or having been deleted meanwhile;
        // it is created here.
        if (key == nullptr) {
            store.push_back({current_, {}});
            key = &store.back();
        }
        StoredValue* value = FindValue(*key, name);
        if (value == nullptr) {
            // A new value takes the caller's spelling of the name; an existing one keeps the
            // spelling it has.
            key->values.push_back({name, type, {}});
            value = &key->values.back();
        }
        value->type = type;
        value->data.assign(bytes, bytes + size);
        return true;
    });
    if (!written) throw ERegistryException(FormatStr("Failed to set data for '%s'", name.c_str()));
}

bool TRegistry::ValueExists(const std::string& name) {
    uint32_t type;
    std::vector<uint8_t> data;
    return QueryValue(name, type, data);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!open_ || readOnly_) return false;
    bool found = false;
    bool written = ChangeStore(root_, [&](Store& store) {
        StoredKey* key = FindKey(store, current_);
        if (key == nullptr) return false;
        size_t before = key->values.size();
        std::erase_if(key->values, [&](const StoredValue& value) { return SameName(value.name, name); });
        found = key->values.size() != before;
        return found;
    });
    return written && found;
}

// Names come in stored order, with an empty string for the default value.
std::vector<std::string> TRegistry::GetValueNames() {
    std::vector<std::string> names;
    if (!open_) return names;
    Store store = LoadStore(root_);
    if (StoredKey* key = FindKey(store, current_))
        for (const auto& value : key->values) names.push_back(value.name);
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    if (!open_) return names;
    for (const auto& stored : LoadStore(root_)) {
        // Skips the current key's own entry, including the root's entry with its empty path.
        if (!IsSameOrBelow(stored.path, current_) || SameName(stored.path, current_)) continue;
        // With "Software" current, "Software\Vendor\Product" leaves "Vendor\Product", whose first
        // part "Vendor" is the child. At the root there is no backslash to step over.
        std::string rest = current_.empty() ? stored.path : stored.path.substr(current_.size() + 1);
        std::string child = rest.substr(0, rest.find('\\'));
        bool known = false;
        // Several stored paths can share one child; the first spelling found is returned.
        for (const auto& name : names) known = known || SameName(name, child);
        if (!known) names.push_back(child);
    }
    return names;
}

// The type must match exactly; only the type is checked, so callers that need a fixed length test
// it themselves.
std::vector<uint8_t> TRegistry::GetData(const std::string& name, uint32_t expected) {
    uint32_t type;
    std::vector<uint8_t> data;
    if (!QueryValue(name, type, data)) throw ERegistryException(FormatStr("Failed to get data for '%s'", name.c_str()));
    if (type != expected) throw ERegistryException(FormatStr("Invalid data type for '%s'", name.c_str()));
    return data;
}

std::string TRegistry::ReadString(const std::string& name) {
    uint32_t type;
    std::vector<uint8_t> data;
    // The test for no data comes before the type check, so an empty value of another type also
    // reads as "".
    if (!QueryValue(name, type, data) || data.empty()) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(FormatStr("Invalid data type for '%s'", name.c_str()));
    std::u16string wide;
    // Stops at the first NUL and passes over an odd last byte, so strings stored without a NUL can
    // be read too.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        wide += c;
    }
    return WideToAnsi(wide);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // Code-page text goes through UTF-8 to UTF-16LE, the form ReadString decodes.
    std::vector<uint8_t> data = TextAsStringData(AnsiToUtf8(value));
    SetValue(name, REG_SZ, data.data(), data.size());
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    std::vector<uint8_t> data = TextAsStringData(AnsiToUtf8(value));
    SetValue(name, REG_EXPAND_SZ, data.data(), data.size());
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    std::vector<uint8_t> data = GetData(name, REG_DWORD);
    // A REG_DWORD of another length can come from a "hex(4):" line or from SetValue.
    if (data.size() != 4) throw ERegistryException(FormatStr("Failed to get data for '%s'", name.c_str()));
    // Put together unsigned, then converted: ff ff ff ff reads as -1.
    return static_cast<int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24));
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    // Unsigned shifts make the byte split the same for negative numbers.
    uint32_t number = static_cast<uint32_t>(value);
    uint8_t data[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
    SetValue(name, REG_DWORD, data, 4);
}

// Any number other than 0 counts as true.
bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

double TRegistry::ReadFloat(const std::string& name) {
    std::vector<uint8_t> data = GetData(name, REG_BINARY);
    if (data.size() != sizeof(double)) throw ERegistryException(FormatStr("Invalid data type for '%s'", name.c_str()));
    double value;
    // Copying avoids reading a double from a byte buffer through a cast pointer. The bytes 00 00
    // 00 00 00 80 e6 40 give 46080.0.
    std::memcpy(&value, data.data(), sizeof value);  // little-endian, as the original stored it
    return value;
}

void TRegistry::WriteFloat(const std::string& name, double value) { SetValue(name, REG_BINARY, &value, sizeof value); }

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) { return GetData(name, REG_BINARY); }

void TRegistry::WriteBinaryData(const std::string& name, const void* data, size_t size) {
    SetValue(name, REG_BINARY, data, size);
}
