// Ini files: sections of key = value lines, as the toolkit's ini-file
// objects read and write them. Section and key names are compared without
// regard to ASCII case; integers are decimal text (a "0x" prefix reads as
// hexadecimal), booleans "1" or "0" (reading also takes "true"/"false").
// TMemIniFile keeps the whole file in memory and writes it back, UTF-8,
// through a temporary file on UpdateFile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TCustomIniFile {
public:
    virtual ~TCustomIniFile() = default;

    virtual std::optional<std::string> Read(const std::string& section, const std::string& key) const = 0;
    virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual std::vector<std::string> ReadSections() const = 0;
    virtual std::vector<std::string> ReadSection(const std::string& section) const = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual void UpdateFile() {}

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // The default when the key is missing or its text is not a number.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // The number a text holds, or nothing when it holds none (in full).
    static std::optional<int32_t> ParseInteger(const std::string& text);
};

class TMemIniFile : public TCustomIniFile {
public:
    // An empty file in memory (no file name: UpdateFile writes nothing).
    TMemIniFile() = default;
    // Reads the file when it exists; a missing file is an empty one.
    explicit TMemIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }
    // Replaces the contents with the text of an ini file.
    void SetText(const std::string& text);
    std::string GetText() const;

    std::optional<std::string> Read(const std::string& section, const std::string& key) const override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSection(const std::string& section) const override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
    // Writes the contents to the file ("Cannot create file <name>." when it
    // cannot be written; the file is replaced whole or not at all).
    void UpdateFile() override;

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };
    const TSection* Find(const std::string& section) const;
    TSection* Find(const std::string& section);
    std::string fileName_;
    std::vector<TSection> sections_;
};
