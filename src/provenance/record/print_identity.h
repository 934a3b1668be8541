#pragma once
// The identity of a print: every audio file the program writes gets one before its first byte. One
// draw of 16 random bytes is shown in three forms, each sized for where it travels:
// - printId: the 16 bytes as 32 lower-case hex digits, byte 0 first (the ledger's key);
// - printRef: "QV" + 26 Crockford base32 characters of all 128 bits (fits the bext
//   OriginatorReference field);
// - printToken: "~QV" + 8 base32 characters of the first 40 bits (the stamp in file names); its
//   8 characters equal characters 2..9 of printRef's base32 text.
// The random bytes themselves are not kept. An identity is valid when printId has 32 characters; the
// default (three empty strings) stands for no print, and the ledger refuses it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct PrintIdentity {
    std::string printId;
    std::string printRef;
    std::string printToken;
};

// Fills `count` bytes; false when the source failed (the bytes must then not be used).
using RandomByteSource = std::function<bool(void* out, std::size_t count)>;

inline constexpr std::size_t kPrintIdBytes = 16;

// A fresh identity from the operating system's random source (or `source`, for tests). When the
// source fails the identity is empty: an identity is never made from unfilled bytes. Keeps no state;
// any thread may call it.
PrintIdentity NewPrintIdentity(const RandomByteSource& source = {});

// True when printId has the form NewPrintIdentity gives it: exactly 32 lower-case hex digits. The
// ledger names record files after it, so it records and imports only identities of this form.
bool HasPrintIdForm(std::string_view printId);
