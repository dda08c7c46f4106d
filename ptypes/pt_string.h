// pt_string.h - the text type of the pt layer.
#ifndef CORVANE_PT_STRING_H
#define CORVANE_PT_STRING_H

#include <string>

namespace pt {

// A plain value type; callers copy the text out with c_str() or assign it.
using string = std::string;

}  // namespace pt

#endif  // CORVANE_PT_STRING_H
