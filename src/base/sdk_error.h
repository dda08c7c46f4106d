// sdk_error.h - printable text of an SDK result code for log lines.
#ifndef CORVANE_BASE_SDK_ERROR_H
#define CORVANE_BASE_SDK_ERROR_H

#include "sdvr_sdk.h"

// sdvr_get_error_text(code), or a fixed text when the SDK gives none, so
// that a "%s" in a log line never meets a null pointer.
const char* SdkErrorText(sdvr_err_t code);

#endif  // CORVANE_BASE_SDK_ERROR_H
