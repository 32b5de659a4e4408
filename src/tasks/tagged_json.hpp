#pragma once
// Internally tagged unions of the task records; the reading and writing live in the codec
// (utils/codec/tagged.hpp). Include only in .cpp files.

#include "utils/codec/tagged.hpp"

namespace olvex::tasks::detail {

using codec::tagged::decode_alternative;
using codec::tagged::read_tag;
using codec::tagged::tagged_value;
using codec::tagged::untagged_members;

}  // namespace olvex::tasks::detail
