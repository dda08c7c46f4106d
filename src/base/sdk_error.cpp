/*
 * Passes the SDK's own text pointer through uncopied, substituting a literal for null.
 */
#include "base/sdk_error.h"

const char* SdkErrorText(sdvr_err_t code) {
    const char* text = sdvr_get_error_text(code);
    return text != nullptr ? text : "unknown error";
}
