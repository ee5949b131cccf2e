// Building and printing the VariCfgSec document from the staged values.
#pragma once

#include "staged_values.h"

#include <string>

namespace vyr::paramfile {

// How the two passwords appear in the printed text: as typed for the file, masked
// for the diagnostic line on standard output (a password that is set shows as
// the mask; an empty one stays empty, having nothing to hide).
enum class Passwords { AsTyped, Masked };

inline constexpr char kPasswordMask[] = "******";

// The single-line document: the declaration, then VariCfgSec holding the staged
// sections in the fixed order stBaseInfo, stCarInfo, stCMS, stLocalEth0,
// stNetWorkMode, stWifi, stMobileGNet, stOSD. Every text but the device number is
// cut to its first 31 bytes.
std::string printDocument(const StagedValues& values, Passwords passwords = Passwords::AsTyped);

} // namespace vyr::paramfile
