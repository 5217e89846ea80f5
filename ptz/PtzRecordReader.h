#pragma once

// Reads a definition file's text into a record, section by section in a fixed order; each
// section is looked up from the start of the file. Placeholders are evaluated as their
// bytes are read, with what the record holds at that moment, and the strings of presets 2
// and up are made right after their section. A missing or malformed section keeps what it
// stored before the failure and reading goes on; nothing is reported.

#include <string_view>

#include "ptz/PtzRecord.h"

namespace orvela {

// `record` starts zeroed except m_nAddrIndex, which the placeholders read.
void ReadPtzRecord(std::string_view text, PtzRecord& record);

}  // namespace orvela
