#pragma once

#include <string>

// Texts as they cross the network to a server, for tests that look for them in the captured bytes.

// ASCII text in UTF-16LE, the form of statements and of N-type values.
inline std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The login packet's form of a password: each byte of its UTF-16 with the halves swapped, then XOR 0xA5.
inline std::string loginPacketPassword(const std::string& ascii) {
    std::string out = utf16(ascii);
    for (auto& c : out) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>((((b << 4) & 0xF0) | (b >> 4)) ^ 0xA5);
    }
    return out;
}
