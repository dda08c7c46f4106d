/*
 * Defines the module-wide flags with constant initial values, set before any dynamic
 * initialization runs.
 */
#include "base/module_flags.h"

std::atomic<EventCallbackFn> EventCallback{nullptr};
std::atomic<bool> ClosingFlag{false};
VideoStandard DefaultVideoStandard = VideoStandard::PAL;
