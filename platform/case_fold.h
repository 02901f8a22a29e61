// How the file system folds letter case in names of single bytes: a table of 256 bytes that gives
// every byte of the ANSI code page the byte the file system compares it as. Two names are one
// file when their bytes are equal through the table.
//
// The file system compares names through its own upper-case table, which is Unicode's. A byte
// folds to another only where both stand for characters of the code page and the upper-case form
// of the one is the other: in Windows-1252, a-z and A-Z, the accented letters 0xE0-0xFE and
// 0xC0-0xDE (not the signs 0xF7 and 0xD7), 0x9A/0x8A, 0x9C/0x8C, 0x9E/0x8E and 0xFF/0x9F. A letter
// whose upper-case form is not in the code page (0xDF, 0xB5, 0x83) folds to nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorva {
namespace platform {

constexpr size_t CASE_FOLD_SIZE = 256;

// Windows-1252's folding, the code page of Western systems, written from its definition: what
// qpk checks names by, whatever system it runs on, so that it decides as a Western system does.
void Windows1252CaseFold(uint8_t fold[CASE_FOLD_SIZE]);

// The running system's folding of its ANSI code page. Win32: each byte's upper-case form by
// CharUpperBuffA, taken only where CharLowerBuffA gives the byte back (a best-fit stand-in, such
// as 'M' for the micro sign, is no fold); byte 0 folds to itself. POSIX, which has no ANSI code
// page: Windows-1252's.
void SystemCaseFold(uint8_t fold[CASE_FOLD_SIZE]);

}  // namespace platform
}  // namespace zorva
