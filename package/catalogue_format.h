// The layout of a package's catalogue, for its reader and its writer alike:
//
//   directory count                 4 bytes, signed; 0 or less: no records
//   directory records               one record each
//   file count                      4 bytes, signed
//   file records                    one record each
//   data area                       the members, from the first byte after the last record
//
// A record is its name length L (4 bytes), L name bytes, an offset (4 bytes, from the data area)
// and a size (4 bytes). Every number is 32 bits, little-endian (codec/little_endian.h).
#pragma once

#include <cstdint>

namespace zorva {

// A count, a name length, an offset and a size are each this long.
constexpr uint32_t CATALOGUE_NUMBER_BYTES = 4;
// A record is this long besides its name: its name length, offset and size.
constexpr uint32_t RECORD_FIXED_BYTES = 3 * CATALOGUE_NUMBER_BYTES;
// The two counts: the length of a catalogue without records, and where its data area begins.
constexpr uint32_t EMPTY_CATALOGUE_BYTES = 2 * CATALOGUE_NUMBER_BYTES;

// The length of a record whose name has `nameLength` bytes.
constexpr uint64_t RecordBytes(uint64_t nameLength) {
  return RECORD_FIXED_BYTES + nameLength;
}

}  // namespace zorva
