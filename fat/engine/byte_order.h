// The FAT engine reads every on-disk field through the shared little-endian helpers.
#pragma once

#include "platform/little_endian.h"

namespace tw::fat {

using platform::le16;
using platform::le32;
using platform::le64;
using platform::le8;
using platform::putLe16;
using platform::putLe32;

}  // namespace tw::fat
