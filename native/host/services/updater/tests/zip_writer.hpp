/*
 * Builds a ZIP archive in memory. Each add() appends a local header with the raw data and
 * remembers where it began; bytes() then appends the central directory, which repeats those facts
 * along with the Unix mode, and the end record. Names are not checked, so hostile or odd paths can
 * be written as they are. damaged() alters finished bytes afterwards, leaving the stored checksums
 * as they were.
 */
#pragma once

// Small ZIP archives for tests, written by hand (stored, no compression), so
// a test can hold any entry name and any Unix file type, links included.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::updater::testing {

class ZipWriter {
public:
    // Unix mode words in octal, with the file type in the upper bits and the permissions below.
    enum class Type : std::uint32_t { File = 0100644, Directory = 040755, Link = 0120777 };

    ZipWriter& add(std::string const& name, std::string const& data, Type type = Type::File)
    {
        // The offset is taken before the header is appended. After a first entry with a 12-byte
        // name and 17 bytes of data, the next one starts at 30 + 12 + 17 = 59.
        m_entries.push_back({ name, data, type, static_cast<std::uint32_t>(m_bytes.size()) });
        auto const crc = crc32(data);
        put32(0x04034b50);
        put16(20);
        put16(0x0800); // names are UTF-8
        put16(0);      // stored
        put16(0);
        put16(0x21); // 1980-01-01
        put32(crc);
        // Compressed and plain size are equal, because the data is stored as it is.
        put32(static_cast<std::uint32_t>(data.size()));
        put32(static_cast<std::uint32_t>(data.size()));
        put16(static_cast<std::uint16_t>(name.size()));
        put16(0);
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }

    std::vector<std::uint8_t> bytes() const
    {
        // Works on a copy, so the writer stays without a directory and further entries can still
        // be added.
        ZipWriter out = *this;
        auto const directory = static_cast<std::uint32_t>(out.m_bytes.size());
        for (auto const& entry : m_entries) {
            out.put32(0x02014b50);
            out.put16((3 << 8) | 20); // made on Unix
            out.put16(20);
            out.put16(0x0800);
            out.put16(0);
            out.put16(0);
            out.put16(0x21);
            out.put32(crc32(entry.data));
            out.put32(static_cast<std::uint32_t>(entry.data.size()));
            out.put32(static_cast<std::uint32_t>(entry.data.size()));
            out.put16(static_cast<std::uint16_t>(entry.name.size()));
            out.put16(0);
            out.put16(0);
            out.put16(0);
            out.put16(0);
            // The Unix mode goes in the upper half. A directory gives 0x41ED0010, where 0x10 is
            // the DOS directory flag; a file gives 0x81A40000.
            out.put32((static_cast<std::uint32_t>(entry.type) << 16) | (entry.type == Type::Directory ? 0x10u : 0u));
            out.put32(entry.offset);
            out.m_bytes.insert(out.m_bytes.end(), entry.name.begin(), entry.name.end());
        }
        // Must be measured before the end record is appended, since it counts the directory alone.
        auto const size = static_cast<std::uint32_t>(out.m_bytes.size()) - directory;
        out.put32(0x06054b50);
        out.put16(0);
        out.put16(0);
        out.put16(static_cast<std::uint16_t>(m_entries.size()));
        out.put16(static_cast<std::uint16_t>(m_entries.size()));
        out.put32(size);
        out.put32(directory);
        out.put16(0);
        return out.m_bytes;
    }

private:
    struct Entry {
        std::string name;
        std::string data;
        Type type;
        std::uint32_t offset;
    };

    static std::uint32_t crc32(std::string const& data)
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : data) {
            crc ^= byte;
            // The bracket is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    void put16(std::uint32_t value)
    {
        // Low byte first, as ZIP requires: 0x0800 is written as 00 08. Higher bits are dropped.
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void put32(std::uint32_t value)
    {
        put16(value & 0xFFFFu);
        put16(value >> 16);
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_bytes;
};

// `zip` with the first byte of the stored data `data` changed, so that its
// entry passes every check of the names and fails only when it is read.
inline std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> zip, std::string const& data)
{
    // Finds the first occurrence in the whole archive, so the text should not also appear in an
    // earlier name or entry. An empty text matches at the very start and would change the first
    // header instead.
    auto const at = std::search(zip.begin(), zip.end(), data.begin(), data.end());
    // Without a match the archive is returned unchanged. With one, a letter switches case, so
    // "echo" becomes "Echo" and no longer fits its stored checksum.
    if (at != zip.end())
        *at ^= 0x20;
    return zip;
}

}
